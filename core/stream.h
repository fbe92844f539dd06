#pragma once
// Streams: opening, reading text lines, closing, and the input files a tool
// reads line by line.
#include <cstddef>
#include <cstdio>

#include "core/program.h"

FILE *openFile(const char *path, const char *mode, int optional);
int readTextLine(FILE *stream, char **buffer, size_t *size);

using LineHandler = int (*)(char *line, void *data);
int forEachLine(FILE *stream, LineHandler handler, void *data);

void flushStream(FILE *stream);
void closeStream(FILE **variable);
void registerStreamCloser(const char *name, FILE **variable);

struct InputFileHandlers {
  void (*beginStream)(const char *name, void *data);
  void (*endStream)(int incomplete, void *data);
  LineHandler handleLine;
  void *data;
};

ProgramStatus forEachInputFile(char **names, int count, const InputFileHandlers *handlers);
