#pragma once
// The settings of one run of vornix-ttb and the opening, reading and
// conversion of its tables.
#include <cstdio>
#include <string>

#include "core/replace_file.h"
#include "tabletools/ttb/table_formats.h"

struct TextTableSettings {
  const char *tablesDirectory;
  const char *inputName;
  const char *outputName;  // null when nothing is written
  const TextTableFormat *inputFormat;
  const TextTableFormat *outputFormat;  // null when nothing is written
};

// The format named by the option, else by the file name's extension; null
// after the message when there is no such format (a usage error).
const TextTableFormat *selectTextTableFormat(const char *option, const char *fileName, const char *description);

// An input table: "-" (when allowed) is standard input, any other name is
// found under "Text" of the tables directory.
class InputTextTable {
 public:
  InputTextTable() = default;
  ~InputTextTable();
  InputTextTable(const InputTextTable &) = delete;
  InputTextTable &operator=(const InputTextTable &) = delete;

  FILE *stream = nullptr;
  std::string name;  // the path opened, or "<standard-input>"

 private:
  friend bool openInputTextTable(InputTextTable &table, const TextTableSettings &settings, bool allowStandardInput);
  bool owned_ = false;
};

// An output table: "-" is standard output, any other name is used as it
// stands and replaced only when everything was written.
class OutputTextTable {
 public:
  FILE *stream = nullptr;
  std::string name;  // the name given, or "<standard-output>"

  // Nonzero when the written table is now in place.
  int close();
  // Drops what was written; a replaced file stays as it was.
  void abandon();

 private:
  friend bool openOutputTextTable(OutputTextTable &table, const char *name);
  FileReplacement replacement_;
  bool standard_ = false;
};

bool openInputTextTable(InputTextTable &table, const TextTableSettings &settings, bool allowStandardInput);
bool openOutputTextTable(OutputTextTable &table, const char *name);

// The format's reader; null after a message (also when it has none).
TextTableBuild *readTextTableFile(const char *name, FILE *stream, const TextTableFormat *format);
// Writes the build in the format to the named output; nonzero on success.
int writeTextTableFile(const char *name, const TextTableFormat *format, TextTableBuild *build);

// Reads the input and writes the output (when there is one): the status.
int convertTextTable(const TextTableSettings &settings);
