#pragma once
// Compiling a table in a test: the owned result and everything the compiler
// wrote to standard error on the way.
#include <string>
#include <utility>

#include "tests/support/captured_stream.h"

template <typename Owner>
struct CompiledTable {
  Owner table;
  std::string messages;
};

// Calls compile() with standard error captured; an Owner takes what it returns.
template <typename Owner, typename Compile>
CompiledTable<Owner> compileCapturingStderr(Compile &&compile) {
  CompiledTable<Owner> result;
  CapturedStderr captured;
  result.table.reset(std::forward<Compile>(compile)());
  result.messages = captured.take();
  return result;
}
