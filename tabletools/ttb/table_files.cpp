// Opening, reading and converting the tables of one run.
#include "tabletools/ttb/table_files.h"
#include "core/owned.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/log.h"
#include "core/path.h"
#include "core/program.h"

namespace {

constexpr const char *standardInputName = "<standard-input>";
constexpr const char *standardOutputName = "<standard-output>";

void logOpenError(const std::string &name) {
  logPrintf(LOG_ERR, "table open error: %s: %s", name.c_str(), std::strerror(errno));
}

}  // namespace

// A given option wins over the extension, and an empty one counts as not given. For "de.ttb"
// without an option the word looked up is "ttb", the dot being skipped. Letter case matters in the
// lookup.
const TextTableFormat *selectTextTableFormat(const char *option, const char *fileName, const char *description) {
  std::string word;
  if (option && *option) {
    word = option;
  } else if (const char *extension = extensionOfPath(fileName)) {
    word = extension + 1;
  } else {
    logPrintf(LOG_ERR, "unspecified %s format.", description);
    return nullptr;
  }

  const TextTableFormat *format = findTextTableFormat(word.c_str());
  if (!format) {
    logPrintf(LOG_ERR, "unknown %s format: %s", description, word.c_str());
  }
  return format;
}

// Standard input is not owned and stays open. A failed open leaves the stream null, so there is
// nothing to close.
InputTextTable::~InputTextTable() {
  if (stream && owned_) std::fclose(stream);
}

bool openInputTextTable(InputTextTable &table, const TextTableSettings &settings, bool allowStandardInput) {
  const char *name = settings.inputName;
  if (allowStandardInput && std::strcmp(name, "-") == 0) {
    table.stream = stdin;
    table.owned_ = false;
    table.name = standardInputName;
    return true;
  }

  OwnedText path(textTablePath(settings.tablesDirectory, name));
  if (!path) {
    logOutOfMemory();
    return false;
  }
  // The name gets its own copy of the path, which is freed when this function returns; later
  // messages use the copy.
  table.name = path.get();

  table.stream = std::fopen(table.name.c_str(), "r");
  if (!table.stream) {
    logOpenError(table.name);
    return false;
  }
  table.owned_ = true;
  return true;
}

bool openOutputTextTable(OutputTextTable &table, const char *name) {
  if (std::strcmp(name, "-") == 0) {
    table.stream = stdout;
    table.standard_ = true;
    table.name = standardOutputName;
    return true;
  }

  table.name = name;
  table.standard_ = false;
  table.stream = table.replacement_.open(name);
  if (!table.stream) {
    // One message is enough: the general open error is logged only when logRefusingDirectory
    // returns false.
    if (!logRefusingDirectory(table.replacement_)) logOpenError(table.name);
    return false;
  }
  return true;
}

int OutputTextTable::close() {
  if (!stream) return 0;
  // Clearing the stream first makes the object finished whatever happens next: a second close()
  // returns 0 and a later abandon() does nothing.
  stream = nullptr;

  bool written;
  if (standard_) {
    // The flush reports only its own failure; ferror also catches a write that failed earlier.
    written = std::fflush(stdout) == 0 && !std::ferror(stdout);
  } else {
    written = replacement_.commit();
  }
  // When errno is zero there is no reason to print, so a general input/output error stands in for
  // it.
  if (!written) logPrintf(LOG_ERR, "output error: %s: %s", name.c_str(), std::strerror(errno ? errno : EIO));
  return written;
}

void OutputTextTable::abandon() {
  if (!stream) return;
  stream = nullptr;
  if (standard_) {
    // What went to standard output cannot be taken back, so it is only flushed.
    std::fflush(stdout);
  } else {
    replacement_.abandon();
  }
}

TextTableBuild *readTextTableFile(const char *name, FILE *stream, const TextTableFormat *format) {
  if (!format->reader) {
    logPrintf(LOG_ERR, "reading not supported: %s", format->name);
    return nullptr;
  }
  return format->reader(name, stream, format->dotMap);
}

// The output must end in exactly one of abandon() or close(). A failed writer leads to abandon(),
// so a partial table never replaces an existing file; after a writer that succeeded, the result is
// still that of close(), where the last errors show up.
int writeTextTableFile(const char *name, const TextTableFormat *format, TextTableBuild *build) {
  OutputTextTable output;
  if (!openOutputTextTable(output, name)) return 0;

  if (!format->writer(output.name.c_str(), output.stream, build, format->dotMap)) {
    output.abandon();
    return 0;
  }
  return output.close();
}

int convertTextTable(const TextTableSettings &settings) {
  InputTextTable input;
  if (!openInputTextTable(input, settings, true)) return PROGRAM_STATUS_FAILURE;

  // The whole input becomes a build before the output is opened, so an input that cannot be read
  // leaves an existing output file untouched.
  const OwnedTextTableBuild build(readTextTableFile(input.name.c_str(), input.stream, settings.inputFormat));
  if (!build) return PROGRAM_STATUS_FAILURE;

  // Without an output name the run only checks that the input can be read.
  if (settings.outputName && !writeTextTableFile(settings.outputName, settings.outputFormat, build.get())) {
    return PROGRAM_STATUS_FAILURE;
  }
  return PROGRAM_STATUS_SUCCESS;
}
