#pragma once
// What the data-file engine's own files share and compilers do not need.
#include <cwctype>
#include <string>

#include "core/datafile/datafile.h"
#include "core/utf8.h"

// Runs the rest of the current line, from the cursor, as a line of its own:
// nothing for blanks or a comment, else the file's handler.
int processRestOfLine(DataFile *file);

// Every include and every condition that runs the rest of its line is one
// call deeper; past this many in all, over a file and its includers, no
// further one is run, so that nesting cannot exhaust the stack.
constexpr unsigned DATA_FILE_NESTING_LIMIT = 200;

inline bool isDataFileNestingExhausted(const DataFile *file) {
  return file->nestingDepth + file->lineConditionDepth >= DATA_FILE_NESTING_LIMIT;
}
