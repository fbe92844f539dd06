/*
 * Tests get a table from compileContractionTableFile or compileContractionTableSource, which hand
 * back the owned table together with what was printed to standard error while compiling. They pass
 * the raw table pointer to contract, which translates one text, checks that the translator stayed
 * inside its buffers, and returns the cells, the offsets and the count of characters used. The
 * translator reads the global prefs, so a TranslatorPreferences object has to be alive around the
 * call for a fixed result. wideText makes input from UTF-8, and dotsText makes cells readable in
 * failure messages.
 */
#pragma once
// Compiling contraction tables from fixtures or test text, contracting with
// them, and writing cells as dot numbers for comparisons.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "contraction/contract_text.h"
#include "contraction/contraction_table.h"
#include "core/utf8.h"
#include "tables/preferences/preferences.h"
#include "tests/support/compiled_table.h"
#include "tests/support/scratch.h"

using CompiledContractionTable = CompiledTable<OwnedContractionTable>;

inline CompiledContractionTable compileContractionTableFile(const std::string &path) {
  return compileCapturingStderr<OwnedContractionTable>([&] { return compileContractionTable(path.c_str()); });
}

// The source goes to a file in the scratch directory first, so both ways of compiling run through
// the same path-based compiler call.
inline CompiledContractionTable compileContractionTableSource(const ScratchDirectory &scratch,
                                                              const std::string &source,
                                                              const std::string &name = "t.ctb") {
  return compileContractionTableFile(scratch.write(name, source));
}

inline std::string contractionFixturePath(const std::string &name) {
  return std::string(VORNIX_SOURCE_DIR) + "/tests/contraction/fixtures/" + name;
}

inline std::string shippedContractionTablePath() {
  return std::string(VORNIX_SOURCE_DIR) + "/data/tables/Contraction/en-us-g2.ctb";
}

// The two preferences the translator reads, set for the life of the object.
class TranslatorPreferences {
 public:
  TranslatorPreferences(unsigned char capitalizationMode, bool expandCurrentWord)
      : savedMode_(prefs.capitalizationMode), savedExpand_(prefs.expandCurrentWord) {
    prefs.capitalizationMode = capitalizationMode;
    prefs.expandCurrentWord = expandCurrentWord;
  }
  // Puts back the values found at construction, so nested objects undo their settings in the right
  // order when scopes close.
  ~TranslatorPreferences() {
    prefs.capitalizationMode = savedMode_;
    prefs.expandCurrentWord = savedExpand_;
  }
  // A copy would restore the preferences a second time when it is destroyed, perhaps over newer
  // settings.
  TranslatorPreferences(const TranslatorPreferences &) = delete;
  TranslatorPreferences &operator=(const TranslatorPreferences &) = delete;

 private:
  unsigned char savedMode_;
  unsigned char savedExpand_;
};

struct Contraction {
  std::vector<unsigned char> cells;
  std::vector<int> offsets;
  int consumed;
};

// Offsets are asked for; the buffer beyond the output size is checked to
// stay untouched.
inline Contraction contract(ContractionTable *table, const std::wstring &text, int outputSize, int cursor = -1) {
  constexpr unsigned char guard = 0xA5;
  std::vector<unsigned char> cells(static_cast<size_t>(outputSize) + 8, guard);
  // One slot more than the text has characters. The fill of -7 lies below -1, the lowest offset
  // accepted, so a consumed character that got no offset fails the check, and a changed last slot
  // shows a write past the input.
  std::vector<int> offsets(text.size() + 1, -7);

  // Both counts go in as limits and come back as results: characters offered and then used, cells
  // available and then written.
  int consumed = static_cast<int>(text.size());
  int written = outputSize;
  contractText(table, text.data(), &consumed, cells.data(), &written, offsets.data(), cursor);

  for (size_t index = static_cast<size_t>(outputSize); index < cells.size(); ++index) {
    EXPECT_EQ(cells[index], guard) << "cell " << index << " beyond the output was written";
  }
  EXPECT_EQ(offsets.back(), -7) << "offset beyond the input was written";
  EXPECT_LE(written, outputSize);
  // Only consumed characters are checked. An offset equal to written is accepted, meaning the
  // position just behind the last cell.
  for (int index = 0; index < consumed; ++index) {
    EXPECT_GE(offsets[static_cast<size_t>(index)], -1) << "offset of character " << index;
    EXPECT_LE(offsets[static_cast<size_t>(index)], written) << "offset of character " << index << " past the output";
  }

  // Cutting to the written length comes after the guard check, since it drops the guard cells.
  cells.resize(static_cast<size_t>(written));
  offsets.pop_back();
  return Contraction{cells, offsets, consumed};
}

// "6-2346-0": dot numbers, "0" for an empty cell, joined by '-'.
inline std::string dotsText(const std::vector<unsigned char> &cells) {
  // Bit 0 is dot 1 and bit 7 is dot 8, so the cells 0x20, 0x2E, 0x00 give "6-2346-0". Each cell
  // adds at least one character, which is why a text that is not empty is enough to know that a
  // '-' is due.
  std::string text;
  for (const unsigned char cell : cells) {
    if (!text.empty()) text += '-';
    if (!cell) text += '0';
    for (unsigned dot = 0; dot < 8; ++dot) {
      if (cell & (1u << dot)) text += static_cast<char>('1' + dot);
    }
  }
  return text;
}

// The UTF-8 test text as characters.
inline std::wstring wideText(const std::string &utf8) {
  std::wstring text;
  const char *bytes = utf8.data();
  int remaining = static_cast<int>(utf8.size());
  while (remaining > 0) {
    // The call moves bytes forward and lowers remaining, which is what ends the loop. A result of
    // -1 adds no character, so malformed input shortens the text instead of stopping it.
    const int character = decodeUtf8Character(&bytes, &remaining);
    if (character != -1) text += static_cast<wchar_t>(character);
  }
  return text;
}
