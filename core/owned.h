#pragma once
// Owners for what the C-shaped interfaces hand to their callers: each
// resource type's header names its owner as Owned<Type, itsFreeFunction>.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/strings.h"

// Calls the free function on a non-null pointer.
template <auto release>
struct OwnedReleaser {
  template <typename Type>
  void operator()(Type *pointer) const {
    release(pointer);
  }
};

template <typename Type, auto release>
using Owned = std::unique_ptr<Type, OwnedReleaser<release>>;

inline void freeOwnedText(char *text) { std::free(text); }
using OwnedText = Owned<char, freeOwnedText>;

using OwnedStringArray = Owned<char *, freeStringArray>;

inline void closeOwnedStream(FILE *stream) { std::fclose(stream); }
using OwnedStream = Owned<FILE, closeOwnedStream>;
