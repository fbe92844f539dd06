// Re-coding streams of UTF-8 text through two text tables.
#include "tabletools/trtxt/recode_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <memory>
#include <new>

#include <poll.h>

#include "core/charset.h"
#include "core/file_descriptor.h"
#include "core/log.h"
#include "core/owned.h"
#include "tables/text/text_table_compiler.h"

namespace {

constexpr unsigned char allDots = 0xFF;
constexpr unsigned char dotsSevenAndEight = 0xC0;
// Characters below this have their UTF-8 form kept by the recoder.
constexpr size_t recodedCharacterCount = 0x10000;

unsigned char unicodeDotsFor(const TextTable *, Character character) {
  if (isBraillePatternCharacter(character)) {
    return static_cast<unsigned char>(character & 0xFF);
  }
  return allDots;
}

Character unicodeCharacterFor(const TextTable *, unsigned char dots) { return braillePatternCharacter(dots); }

RecodedCharacter encodeRecodedCharacter(Character character) {
  RecodedCharacter encoded{};
  size_t length = encodeUtf8Character(static_cast<unsigned long>(static_cast<uint32_t>(character)), encoded.bytes);
  // A table character beyond what UTF-8 can carry: keep the output in step.
  if (!length) length = encodeUtf8Character('?', encoded.bytes);
  encoded.length = static_cast<unsigned char>(length);
  return encoded;
}

// The continuation bytes that a lead byte announces (0 for a byte that
// starts no sequence).
unsigned announcedContinuations(unsigned char lead) {
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 1;
  if (lead < 0xF0) return 2;
  if (lead < 0xF8) return 3;
  if (lead < 0xFC) return 4;
  if (lead < 0xFE) return 5;
  return 0;
}

// The bytes from start to end are the beginning of one sequence that the
// next block may complete.
bool isUnfinishedSequence(const unsigned char *start, const unsigned char *end) {
  const unsigned announced = announcedContinuations(*start);
  if (static_cast<size_t>(end - start) > announced) return false;
  for (const unsigned char *byte = start + 1; byte < end; ++byte) {
    if ((*byte & 0xC0) != 0x80) return false;
  }
  return true;
}

void logInputError(const char *name, int error) {
  logPrintf(LOG_ERR, "input error: %s: %s", name, std::strerror(error));
}

void logOutputError(const TextRecoder *recoder, int error) {
  logPrintf(LOG_ERR, "output error: %s: %s", recoder->outputName, std::strerror(error));
}

// Whether a read would return at once (at the end of the input too).
bool isInputReady(int descriptor) {
  pollfd input = {descriptor, POLLIN, 0};
  return poll(&input, 1, 0) > 0;
}

// Writes the pending output, and with flush the stream's buffer too; 0
// (logged) when the stream refuses it.
bool writePendingOutput(TextRecoder *recoder, bool flush) {
  const size_t length = recoder->outputLength;
  recoder->outputLength = 0;
  errno = 0;
  if (length && std::fwrite(recoder->output.data(), 1, length, recoder->outputStream) != length) {
    logOutputError(recoder, errno ? errno : EIO);
    return false;
  }
  if (flush && (std::fflush(recoder->outputStream) == EOF || std::ferror(recoder->outputStream))) {
    logOutputError(recoder, errno ? errno : EIO);
    return false;
  }
  return true;
}

// Appends the UTF-8 form of the re-coded character at next and gives the
// end; the caller keeps the buffer and the table in locals, since every
// byte written could otherwise alias them.
inline char *appendRecodedCharacter(const TextRecoder *recoder, RecodedCharacter *recoded, char *next,
                                    Character character) {
  const auto code = static_cast<uint32_t>(character);

  if (code < recodedCharacterCount) {
    RecodedCharacter &known = recoded[code];
    if (!known.length) known = encodeRecodedCharacter(recodeCharacter(recoder, character));
    const unsigned length = known.length;
    // The buffer has room for a whole record behind the last character.
    std::memcpy(next, &known, sizeof(known));
    return next + length;
  }

  const RecodedCharacter other = encodeRecodedCharacter(recodeCharacter(recoder, character));
  std::memcpy(next, &other, sizeof(other));
  return next + other.length;
}

}  // namespace

int loadRecodingTable(const char *tablesDirectory, const char *name, TextTable **table) {
  *table = nullptr;
  if (std::strcmp(name, RECODING_UNICODE_TABLE) == 0) return 1;

  OwnedText localeName;
  if (std::strcmp(name, RECODING_LOCALE_TABLE) == 0) {
    localeName.reset(localeTextTableName(tablesDirectory));
    if (!localeName) {
      logPrintf(LOG_ERR, "cannot find text table for current locale");
      return 0;
    }
    name = localeName.get();
  }

  OwnedText path(textTablePath(tablesDirectory, name));
  if (!path) return 0;
  *table = buildTextTable(path.get());
  return *table != nullptr;
}

bool startTextRecoder(TextRecoder *recoder, const TextTable *inputTable, const TextTable *outputTable, bool sixDots,
                      FILE *outputStream, const char *outputName) {
  recoder->inputTable = inputTable;
  recoder->outputTable = outputTable;
  recoder->characterToDots = inputTable ? textTableDotsFor : unicodeDotsFor;
  recoder->dotsToCharacter = outputTable ? textTableCharacterFor : unicodeCharacterFor;
  recoder->sixDots = sixDots;
  recoder->outputStream = outputStream;
  recoder->outputName = outputName;
  // Room for what may be pending before a block, then for the characters
  // of the block and a carried sequence, each of the longest UTF-8 form,
  // and for a whole record copied behind the last.
  recoder->outputLength = 0;
  try {
    recoder->output.assign(
        RECODING_OUTPUT_SIZE + (RECODING_BLOCK_SIZE + UTF8_SIZE) * UTF8_SIZE + sizeof(RecodedCharacter), 0);
    recoder->recoded.assign(recodedCharacterCount, RecodedCharacter{});
  } catch (const std::bad_alloc &) {
    std::vector<char>().swap(recoder->output);
    std::vector<RecodedCharacter>().swap(recoder->recoded);
    logOutOfMemory();
    return false;
  }
  return true;
}

Character recodeCharacter(const TextRecoder *recoder, Character character) {
  const auto wide = static_cast<wint_t>(character);
  if (iswcntrl(wide)) return character;

  unsigned char dots = recoder->characterToDots(recoder->inputTable, character);
  if (!dots && iswspace(wide)) return character;

  if (recoder->sixDots) dots &= static_cast<unsigned char>(~dotsSevenAndEight);
  return recoder->dotsToCharacter(recoder->outputTable, dots);
}

int putRecodedCharacter(TextRecoder *recoder, Character character) {
  if (recoder->outputLength >= RECODING_OUTPUT_SIZE && !writePendingOutput(recoder, false)) return 0;
  char *end = appendRecodedCharacter(recoder, recoder->recoded.data(), recoder->output.data() + recoder->outputLength,
                                     character);
  recoder->outputLength = end - recoder->output.data();
  return 1;
}

int recodeStream(TextRecoder *recoder, FILE *stream, const char *name) {
  // A sequence split by the end of a block is carried to the front of the
  // next one.
  constexpr size_t carryRoom = UTF8_SIZE;
  unsigned char input[carryRoom + RECODING_BLOCK_SIZE];
  size_t carried = 0;
  int readError = 0;
  bool invalid = false;
  const int descriptor = fileno(stream);

  while (!invalid) {
    // Large writes are much cheaper, but output is never held back while
    // waiting for more input.
    if (recoder->outputLength && !isInputReady(descriptor) && !writePendingOutput(recoder, true)) return 0;

    const ssize_t count = readFileDescriptor(descriptor, input + carried, RECODING_BLOCK_SIZE);
    if (count < 0) {
      if (errno == EINTR) continue;
      readError = errno;
      break;
    }
    if (count == 0) break;

    unsigned char *const end = input + carried + count;
    const unsigned char *next = input;
    carried = 0;

    RecodedCharacter *const recoded = recoder->recoded.data();
    char *const output = recoder->output.data();
    char *written = output + recoder->outputLength;

    while (next < end) {
      if (*next < 0x80) {
        written = appendRecodedCharacter(recoder, recoded, written, *next++);
        continue;
      }

      // The decoder is given no more than the lead byte announces: a stray
      // continuation byte behind a character is an error of its own, as it
      // is when a block boundary falls between them, and the character
      // before it is still written.
      const char *text = reinterpret_cast<const char *>(next);
      int remaining = static_cast<int>(std::min<size_t>(end - next, announcedContinuations(*next) + 1));
      const int character = decodeUtf8Character(&text, &remaining);
      if (character >= 0) {
        written = appendRecodedCharacter(recoder, recoded, written, character);
        next = reinterpret_cast<const unsigned char *>(text);
        continue;
      }

      if (isUnfinishedSequence(next, end)) {
        carried = end - next;
        std::memmove(input, next, carried);
      } else {
        invalid = true;
      }
      break;
    }

    recoder->outputLength = written - output;
    if (recoder->outputLength >= RECODING_OUTPUT_SIZE && !writePendingOutput(recoder, false)) return 0;
  }

  // Everything before the problem goes out before it is reported.
  if (!writePendingOutput(recoder, true)) return 0;

  if (readError) {
    logInputError(name, readError);
    return 0;
  }
  if (invalid || carried) {
    logInputError(name, EILSEQ);
    return 0;
  }
  return 1;
}
