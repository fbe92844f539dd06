#include "core/allocated_path.h"

#include <cstring>

#include "core/log.h"

namespace file_layer {

char *allocateText(std::string_view text) { return allocateText(text, {}); }

char *allocateText(std::string_view first, std::string_view second) {
  char *copy = static_cast<char *>(std::malloc(first.size() + second.size() + 1));
  if (!copy) {
    logOutOfMemory();
    return nullptr;
  }
  // An empty view may have no data pointer, which memcpy must not be given.
  if (!first.empty()) std::memcpy(copy, first.data(), first.size());
  if (!second.empty()) std::memcpy(copy + first.size(), second.data(), second.size());
  copy[first.size() + second.size()] = 0;
  return copy;
}

}  // namespace file_layer
