#pragma once
// What a path names: whether it exists, and of which kind.

bool testPath(const char *path);
bool isRegularFile(const char *path);
bool isExecutableFile(const char *path);
bool isDirectory(const char *path);
