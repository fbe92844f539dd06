// Runs every text-table reader of vornix-ttb on arbitrary bytes, and writes
// what each read in every format.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "fuzz/fuzz_support.h"
#include "tabletools/ttb/table_formats.h"

namespace {

// An include names a file of the machine (a device that never ends, a
// terminal); the data-file engine's own target covers includes.
bool namesFile(const uint8_t *data, size_t size) {
  for (const char *word : {"include", "delegate"}) {
    size_t length = 0;
    while (word[length]) ++length;
    for (size_t start = 0; start + length <= size; ++start) {
      size_t matched = 0;
      while (matched < length && (data[start + matched] | 0x20) == word[matched]) ++matched;
      if (matched == length) return true;
    }
  }
  return false;
}

void writeEverywhere(TextTableBuild *build) {
  FILE *sink = std::fopen("/dev/null", "w");
  if (!sink) return;
  for (const TextTableFormat *format = textTableFormats; format->name; ++format) {
    format->writer("fuzz", sink, build, format->dotMap);
  }
  std::fclose(sink);
}

template <typename Read>
void readAndWrite(const uint8_t *data, size_t size, bool write, Read read) {
  FILE *stream = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (!stream) return;
  if (TextTableBuild *build = read(stream)) {
    if (write) writeEverywhere(build);
    freeTextTableBuild(build);
  }
  std::fclose(stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!size || namesFile(data, size)) return 0;

  // Every reader reads the input; the first byte picks whose table is also
  // written in every format, which keeps each run short.
  unsigned reader = 0;
  const unsigned written = data[0] % 5;
  for (const TextTableFormat *format = textTableFormats; format->name; ++format) {
    if (!format->reader) continue;
    readAndWrite(data, size, reader++ == written,
                 [format](FILE *stream) { return format->reader("fuzz", stream, format->dotMap); });
  }
  readAndWrite(data, size, reader == written, [](FILE *stream) { return readGnomeBrailleTable("fuzz", stream); });
  return 0;
}

// The readers' warnings would bury the fuzzer's own output (and each is
// flushed to disk).
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  silenceStandardError();
  return 0;
}
