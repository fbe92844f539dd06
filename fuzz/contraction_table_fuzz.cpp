// Compiles arbitrary bytes as a ".ctb" source, then contracts a fixed text
// with whatever table came out, in every capital mode and with small output
// buffers, so that odd tables reach the translator too.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

#include "contraction/contract_text.h"
#include "contraction/contraction_table.h"
#include "fuzz/fuzz_support.h"
#include "tables/preferences/preferences.h"

namespace {

const wchar_t sampleText[] = L"The CHILDREN'S 1st-rate www.x.org --- and the \"Bright\" ÉTÉ  to be, 3.5%\u281B\u00A0x";

void contractSample(ContractionTable *table) {
  constexpr int inputLength = sizeof(sampleText) / sizeof(sampleText[0]) - 1;
  unsigned char cells[3 * inputLength];
  int offsets[inputLength];

  for (unsigned char mode : {CAPITALIZATION_MODE_NONE, CAPITALIZATION_MODE_SIGN, CAPITALIZATION_MODE_DOT7}) {
    prefs.capitalizationMode = mode;
    for (int size : {1, 17, static_cast<int>(sizeof(cells))}) {
      for (int cursor : {-1, 27}) {
        prefs.expandCurrentWord = cursor == 27;
        int consumed = inputLength;
        int written = size;
        contractText(table, sampleText, &consumed, cells, &written, offsets, cursor);
        if (consumed < 0 || consumed > inputLength || written < 0 || written > size) __builtin_trap();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  silenceStandardError();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (namesInclude(data, size)) return 0;

  FILE *stream = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (!stream) return 0;
  if (ContractionTable *table = compileContractionTableStream(stream, "fuzz.ctb")) {
    contractSample(table);
    destroyContractionTable(table);
  }
  std::fclose(stream);
  return 0;
}
