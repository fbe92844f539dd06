#pragma once
// Paths handed across the file layer's interfaces are malloc'd texts that
// callers release with free().
#include <cstdlib>
#include <memory>
#include <string_view>

#include "core/owned.h"

namespace file_layer {

// Owns a malloc'd text until it is released to a caller.
using AllocatedText = OwnedText;

// A malloc'd, 0-terminated copy of the text; null after a logged allocation failure.
char *allocateText(std::string_view text);
// The same for two texts one behind the other.
char *allocateText(std::string_view first, std::string_view second);

}  // namespace file_layer
