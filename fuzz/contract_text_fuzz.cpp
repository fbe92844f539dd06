// Contracts arbitrary text with the shipped grade-2 table. The first bytes
// choose the output size, the cursor and the two preferences; the rest is
// the text, as UTF-8, so every code point the decoder gives can reach the
// translator. The table is the staged one, found from this program's place
// in the build tree.
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "contraction/contract_text.h"
#include "contraction/contraction_table.h"
#include "core/utf8.h"
#include "tables/preferences/preferences.h"

namespace {

ContractionTable *shippedTable = nullptr;

std::string stagedTablePath() {
  char executable[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
  if (length <= 0) return "";
  std::string path(executable, static_cast<size_t>(length));
  path.erase(path.rfind('/'));
  return path + "/../stage/etc/vornix/Contraction/en-us-g2.ctb";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  shippedTable = compileContractionTable(stagedTablePath().c_str());
  if (!shippedTable) {
    std::fprintf(stderr, "the staged grade-2 table does not compile: %s\n", stagedTablePath().c_str());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  const int outputSize = data[0];
  const unsigned char settings = data[1];
  const uint8_t cursorByte = data[2];
  data += 3;
  size -= 3;

  std::vector<Character> text;
  const char *bytes = reinterpret_cast<const char *>(data);
  int remaining = static_cast<int>(size);
  while (remaining > 0) {
    const int character = decodeUtf8Character(&bytes, &remaining);
    if (character != -1) text.push_back(character);
  }

  prefs.capitalizationMode = settings % 3;
  prefs.expandCurrentWord = (settings >> 2) & 1;
  const int inputLength = static_cast<int>(text.size());
  const int cursor = cursorByte == 0xFF ? -1 : cursorByte % (inputLength + 1);

  std::vector<unsigned char> cells(static_cast<size_t>(outputSize));
  std::vector<int> offsets(text.size());
  for (int pass = 0; pass < 2; ++pass) {
    int consumed = inputLength;
    int written = outputSize;
    contractText(shippedTable, text.data(), &consumed, cells.data(), &written, offsets.data(), cursor);
    if (consumed < 0 || consumed > inputLength || written < 0 || written > outputSize) __builtin_trap();
    for (int index = 0; index < consumed; ++index) {
      if (offsets[static_cast<size_t>(index)] < -1 || offsets[static_cast<size_t>(index)] > written) __builtin_trap();
    }
  }
  return 0;
}
