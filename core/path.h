#pragma once
// Path texts: separators, names, extensions, joining. Heap results are the
// caller's to free.

bool isPathSeparator(char character);
bool isAbsolutePath(const char *path);
const char *fileNameOfPath(const char *path);
bool hasDirectoryPart(const char *path);
char *getPathDirectory(const char *path);
const char *extensionOfPath(const char *path);
char *joinPathComponents(const char *const *components, unsigned count);
char *joinTwoPaths(const char *directory, const char *name);
bool hasFileExtension(const char *path, const char *extension);
char *replaceFileExtension(const char *path, const char *extension);
char *addMissingExtension(const char *path, const char *extension);
char *buildFilePath(const char *directory, const char *name, const char *extension);
// A table of one kind: its folder of the tables directory, then as for
// buildFilePath.
char *makeTablePath(const char *tablesDirectory, const char *subdirectory, const char *name, const char *extension);
