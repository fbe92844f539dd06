// The 256-byte forms: byte i holds the dots of the character whose 8-bit
// code in the current character set is i, in the bits of the dot map.
#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "tabletools/ttb/table_formats.h"

namespace {

unsigned char mapFileToDots(unsigned char byte, const unsigned char *dotMap) {
  if (!dotMap) return byte;
  unsigned char dots = 0;
  for (unsigned dot = 0; dot < 8; ++dot) {
    if (byte & dotMap[dot]) dots |= static_cast<unsigned char>(1u << dot);
  }
  return dots;
}

}  // namespace

TextTableBuild *readBinaryTable(const char *name, FILE *stream, const unsigned char *dotMap) {
  TextTableBuild *build = createTextTableBuild();
  if (!build) return nullptr;

  for (int code = 0; code < 0x100; ++code) {
    const int byte = std::fgetc(stream);
    if (byte == EOF) {
      if (std::ferror(stream)) {
        logPrintf(LOG_ERR, "input error: %s: %s", name, std::strerror(errno));
      } else {
        logPrintf(LOG_ERR, "table too short: %s", name);
      }
      freeTextTableBuild(build);
      return nullptr;
    }

    if (!defineTextTableLocalCharacter(build, static_cast<unsigned char>(code),
                                       mapFileToDots(static_cast<unsigned char>(byte), dotMap))) {
      freeTextTableBuild(build);
      return nullptr;
    }
  }
  return build;
}
