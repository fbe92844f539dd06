// Arbitrary bytes loaded as a preferences file; whatever record results, its
// text form must load back to the same text.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "tables/preferences/preferences.h"
#include "tables/preferences/preferences_internal.h"

namespace {

// One directory for the run, in memory when the machine offers it, removed
// at exit.
std::string scratchDirectory() {
  // Static, so that the exit handler can use it without a capture, which a plain function pointer
  // could not carry.
  static std::string made;
  const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : P_tmpdir;
  std::string pattern = std::string(base) + "/vornix-preferences-fuzz-XXXXXX";
  // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
  if (!mkdtemp(pattern.data())) abort();
  made = pattern;
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
  });
  return made;
}

void writeFile(const std::string &path, const void *bytes, size_t size) {
  FILE *stream = fopen(path.c_str(), "wb");
  if (!stream) abort();
  if (size && fwrite(bytes, 1, size, stream) != size) abort();
  // Buffered bytes may reach the file only here, so a failed close counts as a failed write.
  if (fclose(stream) != 0) abort();
}

std::string recordAsText() {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&buffer, &size);
  if (!stream) abort();
  if (!writePreferenceLines(stream)) abort();
  // The buffer and its size are dependable only after a flush or close, so the text is copied
  // afterwards.
  fclose(stream);
  std::string text(buffer, size);
  free(buffer);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  silenceStandardError();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string directory = scratchDirectory();
  static const std::string input = directory + "/input.prefs";
  static const std::string saved = directory + "/saved.prefs";

  writeFile(input, data, size);
  // Starting from the defaults keeps values set by the previous input out of this run.
  loadDefaultPreferences();
  loadPreferencesFile(input.c_str());

  const std::string text = recordAsText();
  writeFile(saved, text.data(), text.size());
  // The first load may refuse its bytes, so its result is ignored; this one reads what the writer
  // produced and has to succeed.
  if (loadPreferencesFile(saved.c_str()) != 1) abort();
  if (recordAsText() != text) abort();
  return 0;
}
