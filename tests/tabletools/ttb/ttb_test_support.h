#pragma once
// Running the text-table readers and writers on text held by a test.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/charset.h"
#include "tabletools/ttb/table_formats.h"
#include "tests/support/compiled_table.h"
#include "tests/tables/text/text_table_helpers.h"

// The character classes come from the locale (C.UTF-8 under the tests), as
// in the tool, which sets it at start.
inline const bool localeFromEnvironment = std::setlocale(LC_ALL, "") != nullptr;

// What a reader made of a text, and what it said on the way.
struct ReadTable {
  OwnedTextTableBuild build;
  std::string messages;
};

template <typename Reader>
ReadTable readFromText(Reader reader, const std::string &text, const char *name = "t") {
  ReadTable result;
  FILE *stream = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  if (text.empty()) stream = std::fopen("/dev/null", "r");
  EXPECT_NE(stream, nullptr);
  CompiledTable<OwnedTextTableBuild> read =
      compileCapturingStderr<OwnedTextTableBuild>([&] { return reader(name, stream); });
  result.build = std::move(read.table);
  result.messages = std::move(read.messages);
  std::fclose(stream);
  return result;
}

inline ReadTable readWithFormat(const char *format, const std::string &text, const char *name = "t") {
  const TextTableFormat *row = findTextTableFormat(format);
  EXPECT_NE(row, nullptr);
  return readFromText([row](const char *file, FILE *stream) { return row->reader(file, stream, row->dotMap); }, text,
                      name);
}

inline std::string writeWithFormat(const char *format, TextTableBuild *build) {
  const TextTableFormat *row = findTextTableFormat(format);
  EXPECT_NE(row, nullptr);
  char *buffer = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&buffer, &size);
  EXPECT_TRUE(row->writer("out", stream, build, row->dotMap));
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// The dots of a character in a build, or -1 when it is not defined.
inline int dotsIn(TextTableBuild *build, Character character) {
  const unsigned char *cell = textTableBuildCell(build, character);
  return cell ? *cell : -1;
}

// The "charset" option for the life of the object.
class CharsetOption {
 public:
  explicit CharsetOption(const char *name) {
    EXPECT_NE(selectCharset(name), nullptr);
    textTableCharset = name;
  }
  ~CharsetOption() {
    textTableCharset = nullptr;
    selectCharset(getDefaultCharset());
  }
};
