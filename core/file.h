/*
 * Gathers the file layer's declarations in one place. The file tests answer through errno as well
 * as their result, and the directory functions build on them: a directory setting is checked and
 * created through ensureDirectory, which starts from isDirectory and reads the errno it leaves.
 */
#pragma once
// Path texts, file tests, directories, override directories, locks, streams.
#include <cstddef>
#include <cstdio>
#include <sys/types.h>

#include "core/options.h"

bool isPathSeparator(char character);
bool isAbsolutePath(const char *path);
const char *fileNameOfPath(const char *path);
bool hasDirectoryPart(const char *path);
char *getPathDirectory(const char *path);
const char *extensionOfPath(const char *path);
char *joinPathComponents(const char *const *components, unsigned count);
// The result is allocated; callers release it with free and must be ready for null.
char *joinTwoPaths(const char *directory, const char *name);
bool hasFileExtension(const char *path, const char *extension);
char *replaceFileExtension(const char *path, const char *extension);
char *addMissingExtension(const char *path, const char *extension);
char *buildFilePath(const char *directory, const char *name, const char *extension);

// A false result leaves the cause in errno, ENOENT when nothing has that name.
bool testPath(const char *path);
bool isRegularFile(const char *path);
bool isExecutableFile(const char *path);
// False with errno EEXIST when the path names something else.
bool isDirectory(const char *path);
// Makes one level only; ensureDirectory also makes missing parents.
int createDirectory(const char *path);
bool ensureDirectory(const char *path);
char *getWorkingDirectory();
int setWorkingDirectory(const char *path);
char *getHomeDirectory();

using DirectorySetting = const char *;
void setDirectorySetting(DirectorySetting *setting, const char *path);
const char *getDirectorySetting(DirectorySetting *setting);
char *makeDirectorySettingPath(DirectorySetting *setting, const char *name);

void setWritableDirectory(const char *path);
const char *getWritableDirectory();
char *makeWritablePath(const char *name);

void setPreferencesDirectory(const char *path);
const char *getPreferencesDirectory();
char *makePreferencesDirectoryPath(const char *name);

const char *const *getOverrideDirectories();
const char *getPrimaryOverrideDirectory();
// Tests build the list anew for another environment.
void resetOverrideDirectories();

// Waits until the lock is free; 1 on success, 0 on failure.
int acquireFileLock(int fileDescriptor, int exclusive);
// Does not wait: 0 with errno EAGAIN means another process holds a conflicting lock.
int attemptFileLock(int fileDescriptor, int exclusive);
int releaseFileLock(int fileDescriptor);

FILE *openFile(const char *path, const char *mode, int optional);
int readTextLine(FILE *stream, char **buffer, size_t *size);
int forEachLine(FILE *stream, LineHandler handler, void *data);
void flushStream(FILE *stream);
void closeStream(FILE **variable);
void registerStreamCloser(const char *name, FILE **variable);

ssize_t readFileDescriptor(int fileDescriptor, void *buffer, size_t size);
ssize_t writeFileDescriptor(int fileDescriptor, const void *buffer, size_t size);
int makePipe(int *writeEnd, int *readEnd);

FILE *getConsoleStream();
int writeConsole(const unsigned char *bytes, size_t count);
int ringConsoleBell();
