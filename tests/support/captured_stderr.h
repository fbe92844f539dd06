#pragma once
// Sends standard error (descriptor 2) to a temporary file for the life of the
// object, so a test can read exactly what the program wrote there.
#include <string>

class CapturedStderr {
 public:
  CapturedStderr();
  ~CapturedStderr();
  CapturedStderr(const CapturedStderr &) = delete;
  CapturedStderr &operator=(const CapturedStderr &) = delete;

  // Everything written since the capture began (or since the last take()).
  std::string text() const;
  // text(), then start over with nothing captured.
  std::string take();

 private:
  int saved_;
  int capture_;
};
