#include "core/dos/resident.h"

namespace dos {

bool residentInstalled = false;

}  // namespace dos
