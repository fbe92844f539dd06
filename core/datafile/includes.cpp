// Included files: read with the including file's handler, a relative path
// resolved against the including file's directory.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/datafile/datafile.h"
#include "core/datafile/directives.h"
#include "core/datafile/private.h"
#include "core/owned.h"
#include "core/path.h"
#include "core/utf8.h"

int handleIncludeDirective(DataFile *file, void *data) {
  CountedString path;
  if (!takeStringOperand(file, &path, 0, "include file path")) return 1;
  return processIncludedFile(file, path.characters, path.length);
}

int processIncludedFile(DataFile *file, const Character *characters, unsigned length) {
  // Refused like a loop: the include fails and stops the including file.
  if (isDataFileNestingExhausted(file)) {
    logDataFileProblem(file, "includes and conditions nested too deeply");
    return 0;
  }

  size_t size;
  OwnedText utf8(makeUtf8FromCharacters(characters, length, &size));
  if (!utf8) return 0;

  std::string path;
  const char *slash = isAbsolutePath(utf8.get()) ? nullptr : strrchr(file->name, '/');
  if (slash) path.assign(file->name, static_cast<size_t>(slash + 1 - file->name));
  path.append(utf8.get(), size);

  OwnedStream stream(openDataFileStream(path.c_str(), "r", 0, file));
  if (!stream) return 0;
  // A file that cannot be read whole fails its includers too: stopping
  // here alone would make them count as read with the rest lost.
  if (readDataFileStream(file, stream.get(), path.c_str(), file->handler, file->handlerData)) return 1;
  file->readingFailed = true;
  return 0;
}
