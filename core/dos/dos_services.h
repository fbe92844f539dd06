#pragma once
// The DOS calls of the platform layer: the current PSP, the disk transfer
// area and the global code page. Their results are not checked: DOS does not
// fail these calls, and a failed code-page query just gives an unknown number.
#include <cstdint>
#include <string>

#include "core/dos/addresses.h"

namespace dos {

constexpr uint8_t dosInterrupt = 0x21;

uint16_t getPsp();
void setPsp(uint16_t segment);
void getDta(FarPointer *dta);
void setDta(const FarPointer *dta);
uint16_t getGlobalCodePage();
// AH=60h: the canonical full name of a path, as DOS gives it (upper case).
// False when DOS refuses the name.
bool getTrueName(const char *path, std::string &trueName);

}  // namespace dos
