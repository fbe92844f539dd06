#pragma once
// Sends a standard stream (standard error, or standard output) to a
// temporary file for the life of the object, so a test can read exactly what
// the program wrote there.
#include <cstdio>
#include <string>

class CapturedStream {
 public:
  CapturedStream(FILE *stream, int descriptor);
  ~CapturedStream();
  CapturedStream(const CapturedStream &) = delete;
  CapturedStream &operator=(const CapturedStream &) = delete;

  // Everything written since the capture began (or since the last take()).
  std::string text() const;
  // text(), then start over with nothing captured.
  std::string take();

 private:
  FILE *stream_;
  int descriptor_;
  int saved_;
  int capture_;
};

class CapturedStderr : public CapturedStream {
 public:
  CapturedStderr();
};

class CapturedStdout : public CapturedStream {
 public:
  CapturedStdout();
};
