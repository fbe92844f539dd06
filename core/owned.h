#pragma once
// Owners for the heap texts and string arrays that the core's C-shaped
// interfaces hand to their callers.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/strings.h"

struct FreeDeleter {
  void operator()(void *pointer) const { std::free(pointer); }
};
using OwnedText = std::unique_ptr<char, FreeDeleter>;

struct StringArrayDeleter {
  void operator()(char **array) const { freeStringArray(array); }
};
using OwnedStringArray = std::unique_ptr<char *, StringArrayDeleter>;

struct StreamCloser {
  void operator()(FILE *stream) const { std::fclose(stream); }
};
using OwnedStream = std::unique_ptr<FILE, StreamCloser>;
