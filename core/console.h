#pragma once
// The console: the stream the tools talk to a person on.
#include <cstddef>
#include <cstdio>

FILE *getConsoleStream();
int writeConsole(const unsigned char *bytes, size_t count);
int ringConsoleBell();
