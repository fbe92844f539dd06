#pragma once
// A fresh temporary directory for one test, removed with everything in it.
#include <string>

class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory &) = delete;
  ScratchDirectory &operator=(const ScratchDirectory &) = delete;

  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }
  // Writes a file below the directory, creating its parent folders.
  std::string write(const std::string &name, const std::string &content) const;

 private:
  std::string path_;
};

// Reads a whole file; empty when it cannot be read.
std::string readWholeFile(const std::string &path);

// Points HOME, XDG_CONFIG_HOME and XDG_CONFIG_DIRS into a scratch tree for the
// life of the object and restores them after.
class ScratchHome {
 public:
  ScratchHome();
  ~ScratchHome();
  const ScratchDirectory &directory() const { return scratch_; }
  std::string home() const { return scratch_.file("home"); }
  std::string configHome() const { return scratch_.file("config"); }
  std::string configDirs() const { return scratch_.file("xdg"); }

 private:
  ScratchDirectory scratch_;
  std::string saved_[3];
  bool had_[3];
};
