// The 256-byte forms: the dots of each 8-bit code of the character set, one
// byte each, with the dots in the bits the format's dot map gives them.
#include <cerrno>
#include <cstring>

#include "core/charset.h"
#include "core/log.h"
#include "tabletools/ttb/table_formats.h"

namespace {

unsigned char mapDotsToFile(unsigned char dots, const unsigned char *dotMap) {
  if (!dotMap) return dots;
  unsigned char byte = 0;
  for (unsigned dot = 0; dot < 8; ++dot) {
    if (dots & (1u << dot)) byte |= dotMap[dot];
  }
  return byte;
}

}  // namespace

int writeBinaryTable(const char *name, FILE *stream, TextTableBuild *build, const unsigned char *dotMap) {
  for (int code = 0; code < 0x100; ++code) {
    int unicode = mapCharToUnicode(code);
    if (unicode < 0) unicode = '?';
    const unsigned char *cell = textTableBuildCell(build, unicode);
    const unsigned char byte = mapDotsToFile(cell ? *cell : 0, dotMap);

    if (std::fputc(byte, stream) == EOF) {
      logPrintf(LOG_ERR, "output error: %s: %s", name, std::strerror(errno));
      return 0;
    }
  }
  return 1;
}
