#pragma once
// Compiling table sources from test text, and owning the results.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tables/text/text_table.h"
#include "tables/text/text_table_compiler.h"
#include "tests/support/compiled_table.h"
#include "tests/support/scratch.h"

using CompiledTextTable = CompiledTable<OwnedTextTable>;

// Compiles the file at path.
inline CompiledTextTable compileTextTableFile(const std::string &path) {
  return compileCapturingStderr<OwnedTextTable>([&] { return buildTextTable(path.c_str()); });
}

// Writes the source as name in the scratch directory and compiles it.
inline CompiledTextTable compileTextTableSource(const ScratchDirectory &scratch, const std::string &source,
                                                const std::string &name = "t.ttb") {
  return compileTextTableFile(scratch.write(name, source));
}

// The finished table of a build made directly with the build operations;
// the build is freed.
inline OwnedTextTable finishBuild(TextTableBuild *build) {
  const OwnedTextTableBuild owned(build);
  EXPECT_TRUE(storeTextTableAliases(build));
  return OwnedTextTable(finishTextTable(build));
}

// For failure messages: "U+00E9".
inline std::string codePoint(Character character) {
  char text[16];
  std::snprintf(text, sizeof(text), "U+%04X", static_cast<unsigned>(character));
  return text;
}

constexpr unsigned char dotsOf(const char *numbers) {
  unsigned char dots = 0;
  for (; *numbers; ++numbers) dots |= static_cast<unsigned char>(1u << (*numbers - '1'));
  return dots;
}
