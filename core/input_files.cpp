// Runs a tool's line handlers over its input files, "-" being standard input.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/log.h"
#include "core/options/options.h"
#include "core/owned.h"
#include "core/stream.h"

namespace {

constexpr const char *standardInputName = "<standard-input>";

// Leaves the stream open, since closing it is the caller's affair. Both beginStream and endStream
// may be null. When forEachLine returns false, endStream still runs and is passed true, so a
// handler can drop partial results before the failure status goes back.
ProgramStatus processStream(FILE *stream, const char *name, const InputFileHandlers *handlers) {
  if (handlers->beginStream) handlers->beginStream(name, handlers->data);
  bool complete = forEachLine(stream, handlers->handleLine, handlers->data);
  if (handlers->endStream) handlers->endStream(!complete, handlers->data);
  return complete ? PROGRAM_STATUS_SUCCESS : PROGRAM_STATUS_FAILURE;
}

}  // namespace

// Names are taken in order and the first failure ends the run, so later files are not even opened.
// An empty list means one pass over standard input.
ProgramStatus forEachInputFile(char **names, int count, const InputFileHandlers *handlers) {
  if (count == 0) return processStream(stdin, standardInputName, handlers);

  for (int index = 0; index < count; index += 1) {
    const char *name = names[index];
    ProgramStatus status;

    if (strcmp(name, "-") == 0) {
      // Standard input is borrowed, so it gets no OwnedStream.
      status = processStream(stdin, standardInputName, handlers);
    } else {
      // Opened directly so that a missing file gives one message, not two.
      OwnedStream stream(fopen(name, "r"));
      if (!stream) {
        logPrintf(LOG_ERR, "input file open error: %s: %s", name, strerror(errno));
        return PROGRAM_STATUS_FAILURE;
      }
      status = processStream(stream.get(), name, handlers);
    }

    if (status != PROGRAM_STATUS_SUCCESS) return status;
  }

  return PROGRAM_STATUS_SUCCESS;
}
