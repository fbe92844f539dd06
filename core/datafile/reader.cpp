// Reading a data file: one DataFile per file, each line decoded from UTF-8,
// blank and comment lines dropped, the rest handed to the line handler.
#include <sys/stat.h>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "core/counted_lines.h"
#include "core/datafile/datafile.h"
#include "core/datafile/directives.h"
#include "core/datafile/private.h"
#include "core/format.h"
#include "core/log.h"
#include "core/owned.h"
#include "core/queue.h"
#include "core/stream.h"
#include "core/utf8.h"

void logDataFileProblem(const DataFile *file, const char *format, ...) {
  char buffer[0x100];
  size_t length = 0;

  auto append = [&](int count) {
    if (count > 0) length += static_cast<size_t>(count);
    if (length >= sizeof(buffer)) length = sizeof(buffer) - 1;
  };

  buffer[0] = 0;
  if (file) {
    if (file->name) append(formatString(buffer + length, sizeof(buffer) - length, "%s", file->name));
    if (file->lineNumber) append(formatString(buffer + length, sizeof(buffer) - length, "[%d]", file->lineNumber));
  }
  if (length) append(formatString(buffer + length, sizeof(buffer) - length, ": "));

  va_list arguments;
  va_start(arguments, format);
  formatVariableString(buffer + length, sizeof(buffer) - length, format, arguments);
  va_end(arguments);

  logPrintf(LOG_WARNING, "%s", buffer);
}

int processRestOfLine(DataFile *file) {
  const Character *position = file->cursor;
  while (*position && isBlankCharacter(*position)) position += 1;
  file->operandStart = file->cursor = position;
  if (!*position || *position == '#') return 1;
  return file->handler(file, file->handlerData);
}

// Decodes the line into the file's character buffer, which always has room
// for the whole line (a byte never yields more than one character). False,
// with the offset of the bad sequence, when the line is not UTF-8.
static bool decodeDataLine(DataFile *file, const char *line, size_t size, size_t *badOffset) {
  const char *byte = line;
  const char *end = line + size;
  Character *character = file->lineCharacters;

  while (byte < end) {
    unsigned char value = static_cast<unsigned char>(*byte);

    // Plain ASCII, unless a stray continuation byte follows it (which spoils
    // the character too).
    if (value < 0x80 && (byte + 1 == end || (static_cast<unsigned char>(byte[1]) & 0xC0) != 0x80)) {
      *character++ = value;
      byte += 1;
      continue;
    }

    const char *start = byte;
    // The terminator is counted, so a sequence cut short by the end of the
    // line is an interrupted one.
    int remaining = static_cast<int>(end - byte) + 1;
    int decoded = decodeUtf8Character(&byte, &remaining);
    if (decoded < 0 || byte <= start) {
      *badOffset = static_cast<size_t>(start - line);
      return false;
    }
    *character++ = static_cast<Character>(decoded);
  }

  *character = 0;
  return true;
}

static int processDataLine(char *line, size_t length, void *data) {
  DataFile *file = static_cast<DataFile *>(data);
  file->lineNumber += 1;

  // The engine's lines end at a NUL byte, as the text they become does.
  size_t size = strnlen(line, length);
  if (size + 1 > file->lineRoom) {
    size_t room = file->lineRoom ? file->lineRoom : 0x80;
    while (room < size + 1) room *= 2;
    auto *characters = static_cast<Character *>(realloc(file->lineCharacters, room * sizeof(Character)));
    if (!characters) {
      logOutOfMemory();
      file->readingFailed = true;
      return 0;
    }
    file->lineCharacters = characters;
    file->lineRoom = room;
  }

  size_t badOffset;
  if (!decodeDataLine(file, line, size, &badOffset)) {
    logDataFileProblem(file, "illegal UTF-8 character at offset %u", static_cast<unsigned>(badOffset));
    return 1;
  }

  file->cursor = file->lineCharacters;
  return processRestOfLine(file);
}

static void releaseCondition(void *item, void *queueData) { delete static_cast<DataCondition *>(item); }

namespace {
struct LineBufferRelease {
  DataFile *file;
  ~LineBufferRelease() { free(file->lineCharacters); }
};
}  // namespace

int readDataFileStream(DataFile *includer, FILE *stream, const char *name, DataFileHandler handler, void *data) {
  logPrintf(LOG_DEBUG, "including data file: %s", name);

  VariableScope *parent = includer ? includer->variables : getGlobalVariableScope(true);
  if (!parent) return 0;

  DataFile file{};
  file.name = name;
  file.includingFile = includer;
  if (includer) file.nestingDepth = includer->nestingDepth + includer->lineConditionDepth + 1;
  file.lineNumber = 0;
  file.handler = handler;
  file.handlerData = data;

  struct stat status;
  if (fstat(fileno(stream), &status) != -1) {
    file.device = status.st_dev;
    file.inode = status.st_ino;
  }

  OwnedQueue conditions(createQueue(releaseCondition, nullptr));
  if (!conditions) return 0;
  OwnedVariableScope scope(newVariableScope(parent));
  if (!scope) return 0;
  file.conditions = conditions.get();
  file.variables = scope.get();

  LineBufferRelease release{&file};
  const LinesEnd end = forEachCountedLine(stream, DATA_FILE_LINE_LIMIT, processDataLine, &file);
  if (end == LinesEnd::tooLong) {
    logPrintf(LOG_ERR, "%s[%d]: line too long: more than %zu bytes", name, file.lineNumber + 1, DATA_FILE_LINE_LIMIT);
    return 0;
  }

  if (queueLength(file.conditions) > 0) logDataFileProblem(&file, "outstanding condition at end of file");
  return end == LinesEnd::read && !file.readingFailed;
}

int readDataFile(const char *path, DataFileHandler handler, void *data) {
  OwnedStream stream(openDataFileStream(path, "r", 0));
  if (!stream) return 0;
  return readDataFileStream(nullptr, stream.get(), path, handler, data);
}
