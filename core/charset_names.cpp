// The character-set names the platform reports: the default 8-bit set and
// the set of the wide character type.
#include <langinfo.h>
#include <strings.h>

#include <cstdlib>

#include "core/charset.h"
#include "core/format.h"
#include "core/log.h"
#include "core/program.h"

namespace {

// The locale codesets that name one of the built-in code pages, as the C
// library reports them, and the name that selects that page.
struct NamedCodeset {
  const char *codeset;
  const char *charset;
};

constexpr NamedCodeset namedCodesets[] = {
    {"ISO-8859-1", "ISO-8859-1"}, {"IBM437", "CP437"}, {"CP437", "CP437"}, {"IBM850", "CP850"}, {"CP850", "CP850"},
};

// Without a locale that names one of them, the PC's original code page.
constexpr unsigned defaultCodePage = 437;

char *wideCharsetName = nullptr;

}  // namespace

const char *findCodesetCharset(const char *codeset) {
  if (!codeset) return nullptr;
  for (const NamedCodeset &named : namedCodesets) {
    if (strcasecmp(codeset, named.codeset) == 0) return named.charset;
  }
  return nullptr;
}

const char *getDefaultCharset() {
  if (const char *charset = findCodesetCharset(nl_langinfo(CODESET))) return charset;

  static char name[8];
  formatString(name, sizeof(name), "CP%03u", defaultCodePage);
  return name;
}

const char *getWideCharsetName() {
  if (!wideCharsetName) {
    constexpr char format[] = "UCS-%lu%cE";
    constexpr unsigned long size = sizeof(Character);
    constexpr char order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 'L' : 'B';

    int length = formatString(nullptr, 0, format, size, order);
    char *name = static_cast<char *>(std::malloc(length + 1));
    if (!name) {
      logOutOfMemory();
      return nullptr;
    }
    formatString(name, length + 1, format, size, order);

    wideCharsetName = name;
    freeAtExit("wchar-charset", reinterpret_cast<void **>(&wideCharsetName));
  }

  return wideCharsetName;
}
