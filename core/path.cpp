// Text operations on paths: separators, directory part, file name,
// extension and joining. Nothing here touches the file system.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/allocated_path.h"
#include "core/log.h"
#include "core/path.h"
#include "core/strings.h"

using file_layer::AllocatedText;
using file_layer::allocateText;

bool isPathSeparator(char character) { return character == '/'; }

// A drive letter with a colon counts as well, even without a separator after it. path[1] is read
// only after a letter, so an empty path is not overrun.
bool isAbsolutePath(const char *path) {
  if (isPathSeparator(path[0])) return true;
  const char first = path[0];
  const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
  return letter && path[1] == ':';
}

// The result points into path and is empty when path ends in a slash.
const char *fileNameOfPath(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool hasDirectoryPart(const char *path) { return fileNameOfPath(path) != path; }

// Trailing separators are ignored first: /a/b// is cut to /a/b, then to /a/, and finally to /a. A
// single name gives a dot.
char *getPathDirectory(const char *path) {
  const std::string_view text(path);

  std::size_t length = text.size();
  while (length > 0 && isPathSeparator(text[length - 1])) length -= 1;

  // A path of nothing but separators names the root, which is its own directory.
  if (length == 0) return allocateText(text.empty() ? "." : "/");

  std::size_t directoryLength = length;
  while (directoryLength > 0 && !isPathSeparator(text[directoryLength - 1])) directoryLength -= 1;

  if (directoryLength > 0) {
    std::size_t trimmed = directoryLength;
    while (trimmed > 0 && isPathSeparator(text[trimmed - 1])) trimmed -= 1;
    // For /a only the root separator precedes the name; trimming it away would leave nothing, so
    // one character is kept.
    directoryLength = trimmed > 0 ? trimmed : 1;
  }

  if (directoryLength == 0) return allocateText(".");
  return allocateText(text.substr(0, directoryLength));
}

// Returns a pointer into path at the last dot, dot included, or null. The search starts at the
// file name, so dots in directory names do not count, and neither does a dot at the very end.
const char *extensionOfPath(const char *path) {
  const char *name = fileNameOfPath(path);
  const char *dot = std::strrchr(name, '.');
  if (!dot || !dot[1]) return nullptr;

  // Leading dots mark hidden names (.profile, ..x), not extensions.
  const bool onlyDotsBefore = std::all_of(name, dot, [](char character) { return character == '.'; });
  return onlyDotsBefore ? nullptr : dot;
}

// The components a, /b, c give /b/c: c is collected first, then a separator and /b, where the loop
// stops because /b is absolute. Null and empty components are skipped.
char *joinPathComponents(const char *const *components, unsigned count) {
  // Collected back to front so that an absolute component can drop all before it.
  std::vector<const char *> pieces;
  for (unsigned index = count; index-- > 0;) {
    const char *component = components[index];
    if (!component || !*component) continue;

    // A separator is added only when something follows and the component does not already end in
    // one. The length is at least 1 here, since empty components were skipped.
    if (!pieces.empty() && !isPathSeparator(component[std::strlen(component) - 1])) pieces.push_back("/");
    pieces.push_back(component);
    if (isAbsolutePath(component)) break;
  }
  std::reverse(pieces.begin(), pieces.end());

  char *joined = concatenateStrings(pieces.data(), static_cast<int>(pieces.size()));
  if (!joined) logOutOfMemory();
  return joined;
}

char *joinTwoPaths(const char *directory, const char *name) {
  const char *const components[] = {directory, name};
  return joinPathComponents(components, 2);
}

bool hasFileExtension(const char *path, const char *extension) {
  const char *current = extensionOfPath(path);
  return current && std::strcmp(current, extension) == 0;
}

// The new extension must bring its own dot, because the text is cut just before the old one.
char *replaceFileExtension(const char *path, const char *extension) {
  const char *current = extensionOfPath(path);
  if (!current) {
    logPrintf(LOG_WARNING, "path has no extension: %s", path);
    return nullptr;
  }

  return allocateText(std::string_view(path, current - path), extension);
}

// Whatever extension the path already has is kept, even if it differs from the one given.
char *addMissingExtension(const char *path, const char *extension) {
  return allocateText(path, extensionOfPath(path) ? "" : extension);
}

// A null extension takes the name as it is. The caller owns the result, which is null when an
// allocation fails.
char *buildFilePath(const char *directory, const char *name, const char *extension) {
  AllocatedText file(extension ? addMissingExtension(name, extension) : allocateText(name));
  if (!file) return nullptr;

  // A name with a directory of its own already says where it is.
  if (hasDirectoryPart(file.get())) return file.release();
  return joinTwoPaths(directory, file.get());
}

// The tables directory has no effect when name carries a directory of its own.
char *makeTablePath(const char *tablesDirectory, const char *subdirectory, const char *name, const char *extension) {
  AllocatedText directory(joinTwoPaths(tablesDirectory, subdirectory));
  if (!directory) return nullptr;
  return buildFilePath(directory.get(), name, extension);
}
