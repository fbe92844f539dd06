/*
 * Each ScratchDirectory is made by mkdtemp and deleted by its destructor. ScratchHome owns one and
 * points three environment variables into it, keeping their former state in saved_ and had_ for
 * its destructor to put back.
 */
#include "tests/support/scratch.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (fs::temp_directory_path() / "vornix-test-XXXXXX").string();
  // mkdtemp fills in the X's in place, so pattern is the real path only after this call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // With an error_code, a failed removal cannot throw out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string ScratchDirectory::write(const std::string &name, const std::string &content) const {
  std::string target = file(name);
  fs::create_directories(fs::path(target).parent_path());
  std::ofstream stream(target, std::ios::binary);
  stream << content;
  return target;
}

std::string readWholeFile(const std::string &path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

static const char *const scratchVariables[3] = {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"};

ScratchHome::ScratchHome() {
  const std::string values[3] = {home(), configHome(), configDirs()};
  for (int i = 0; i < 3; i += 1) {
    const char *old = getenv(scratchVariables[i]);
    // Tells an unset variable from an empty one, which must be restored differently.
    had_[i] = old != nullptr;
    if (old) saved_[i] = old;
    fs::create_directories(values[i]);
    setenv(scratchVariables[i], values[i].c_str(), 1);
  }
}

ScratchHome::~ScratchHome() {
  for (int i = 0; i < 3; i += 1) {
    if (had_[i]) {
      setenv(scratchVariables[i], saved_[i].c_str(), 1);
    } else {
      unsetenv(scratchVariables[i]);
    }
  }
}
