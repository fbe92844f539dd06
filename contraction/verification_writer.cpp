// Writing verification tables: one "contracts" line per text, holding the
// whole of its translation.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "contraction/contract_text.h"
#include "contraction/verification_table.h"
#include "core/datafile/datafile.h"
#include "core/directory.h"
#include "core/log.h"
#include "core/owned.h"
#include "core/path.h"
#include "core/replace_file.h"
#include "core/utf8.h"

namespace {

// Room for the first try; the buffer doubles from there.
constexpr size_t startingCellsPerCharacter = 4;
// The least room for short texts: one character would get 4 cells and gets 16 instead.
constexpr size_t startingCells = 16;

std::vector<Character> cellsAsPatterns(const std::vector<unsigned char> &cells) {
  std::vector<Character> patterns;
  patterns.reserve(cells.size());
  for (unsigned char cell : cells) patterns.push_back(braillePatternCharacter(cell));
  return patterns;
}

}  // namespace

char *makeVerificationTablePath(const char *directory, const char *name) {
  return buildFilePath(directory, name, VERIFICATION_TABLE_EXTENSION);
}

// Each try contracts the text again from its beginning, so the cells come from the last try alone
// and are never joined from pieces. Ten characters start with 40 cells and double up to the limit
// of 10240, which takes nine tries at most.
WholeContraction contractWholeText(ContractionTable *table, const Character *characters, size_t count,
                                   std::vector<unsigned char> &cells) {
  // The lengths go to contractText as int, so the largest buffer must fit in one. With a 32-bit
  // int this allows 2097151 characters.
  if (count > INT_MAX / MOST_CELLS_PER_CHARACTER) {
    errno = ENOMEM;
    logOutOfMemory();
    return WholeContraction::noMemory;
  }

  const size_t limit = std::max(count * MOST_CELLS_PER_CHARACTER, startingCells);
  size_t capacity = std::max(count * startingCellsPerCharacter, startingCells);

  try {
    for (;;) {
      cells.resize(capacity);
      // Both lengths go in as the room available and come back as the amount used, so they are set
      // anew for every try.
      int consumed = static_cast<int>(count);
      int written = static_cast<int>(capacity);
      contractText(table, characters, &consumed, cells.data(), &written, nullptr, -1);
      // Cuts off the unused room, so that the vector's size is the number of cells also when the
      // translation is incomplete.
      cells.resize(static_cast<size_t>(written));

      // Tested before the limit, so that a last try with the largest buffer can still succeed.
      if (static_cast<size_t>(consumed) == count) return WholeContraction::complete;
      if (capacity >= limit) return WholeContraction::incomplete;
      capacity = std::min(capacity * 2, limit);
    }
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    logOutOfMemory();
    return WholeContraction::noMemory;
  }
}

std::string formatCellsAsText(const unsigned char *cells, size_t count) {
  // The braces build a vector from the pointer range, not a list of two cells.
  const std::vector<Character> patterns = cellsAsPatterns({cells, cells + count});
  return utf8FromCharacters(patterns.data(), patterns.size());
}

// The text is checked and fully translated before the first byte goes out, so every result but
// written and outputError leaves the stream untouched.
VerificationLineResult writeContractsLine(FILE *stream, ContractionTable *table, const Character *characters,
                                          size_t count) {
  // Lines the reader could not take back are not written.
  if (!count) return VerificationLineResult::emptyText;
  if (count > COUNTED_STRING_LIMIT) return VerificationLineResult::textTooLong;

  std::vector<unsigned char> cells;
  switch (contractWholeText(table, characters, count, cells)) {
    case WholeContraction::complete:
      break;
    case WholeContraction::incomplete:
      return VerificationLineResult::incompleteTranslation;
    case WholeContraction::noMemory:
      return VerificationLineResult::noMemory;
  }
  if (cells.empty()) return VerificationLineResult::emptyTranslation;
  if (cells.size() > COUNTED_CELLS_LIMIT) return VerificationLineResult::translationTooLong;

  std::vector<Character> patterns;
  try {
    patterns = cellsAsPatterns(cells);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    logOutOfMemory();
    return VerificationLineResult::noMemory;
  }

  // The third field is for the reader of the file; the check ignores it.
  const bool written = std::fputs("contracts ", stream) != EOF && writeEscapedText(stream, characters, count) &&
                       std::fputc(' ', stream) != EOF && writeCellsAsDots(stream, cells.data(), cells.size()) &&
                       std::fputc(' ', stream) != EOF && writeTextAsUtf8(stream, patterns.data(), patterns.size()) &&
                       std::fputc('\n', stream) != EOF && !std::ferror(stream);
  // The chain stops at the first write that fails, so an output error may leave part of a line in
  // the stream.
  return written ? VerificationLineResult::written : VerificationLineResult::outputError;
}

const char *describeVerificationLineResult(VerificationLineResult result) {
  switch (result) {
    case VerificationLineResult::written:
      return "written";
    case VerificationLineResult::emptyText:
      return "empty text";
    case VerificationLineResult::emptyTranslation:
      return "empty translation";
    case VerificationLineResult::textTooLong:
      return "text too long";
    case VerificationLineResult::translationTooLong:
      return "translation too long";
    case VerificationLineResult::incompleteTranslation:
      return "incomplete translation";
    case VerificationLineResult::noMemory:
      return "out of memory";
    case VerificationLineResult::outputError:
      return "output error";
  }
  // Reached only by a value outside the enumeration. Without a default label, compilers can warn
  // when a new result has no text.
  return "";
}

// Tries the override copy first, then the path, then the path again with its directory made, and
// last the primary override directory. errno carries the reason from one step to the next, so
// calls added in between must not disturb it.
FILE *openVerificationTableOutput(FileReplacement &replacement, const char *path) {
  if (OwnedText override{findDataFileOverride(path, nullptr)}) {
    if (FILE *stream = replacement.open(override.get())) return stream;
    if (!logRefusingDirectory(replacement)) {
      logPrintf(LOG_ERR, "cannot open file: %s: %s", override.get(), std::strerror(errno));
    }
    // An existing override is the only candidate: a table written to the plain path would stay
    // hidden behind it.
    return nullptr;
  }

  if (FILE *stream = replacement.open(path)) return stream;

  if (errno == ENOENT) {
    OwnedText directory(getPathDirectory(path));
    if (directory && ensureDirectory(directory.get())) {
      if (FILE *stream = replacement.open(path)) return stream;
    }
  }

  // The error may come from the second open as well as the first: a directory that was just made
  // can still refuse the file.
  if (errno == EACCES || errno == EROFS) {
    // The attempts below change errno; the saved value lets the last message give the reason for
    // the path itself.
    const int error = errno;
    if (const char *primary = getPrimaryOverrideDirectory()) {
      // Only the file name is kept: for /a/b/x.cvb the alternative is x.cvb directly in the
      // primary directory.
      OwnedText alternative(joinTwoPaths(primary, fileNameOfPath(path)));
      if (alternative && ensureDirectory(primary)) {
        if (FILE *stream = replacement.open(alternative.get())) return stream;
        if (!logRefusingDirectory(replacement)) {
          logPrintf(LOG_ERR, "cannot open file: %s: %s", alternative.get(), std::strerror(errno));
        }
        // The failure was reported under the alternative's name, so the message for the original
        // path is skipped.
        return nullptr;
      }
    }
    errno = error;
  }

  // The last open tried was of the path itself.
  if (!logRefusingDirectory(replacement)) logPrintf(LOG_ERR, "cannot open file: %s: %s", path, std::strerror(errno));
  return nullptr;
}
