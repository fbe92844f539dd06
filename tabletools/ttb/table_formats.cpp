// The format list.
#include "tabletools/ttb/table_formats.h"

#include <cstring>

#include "tables/text/text_table_compiler.h"

namespace {

// Dot n sits in bit n - 1, as in the cells themselves, so bytes pass through unchanged. Dot 2 is
// 0x02 here but 0x04 in the map below.
constexpr TextTableDotMap a2bDotMap = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
// The file's bits carry, from the lowest, dots 1, 4, 2, 5, 3, 6, 7 and 8.
constexpr TextTableDotMap sblDotMap = {0x01, 0x04, 0x10, 0x02, 0x08, 0x20, 0x40, 0x80};

}  // namespace

const char *textTableCharset = nullptr;

bool haveTextTableCharset() { return textTableCharset && *textTableCharset; }

// The two binary rows share their reader and writer and differ only in the map. New rows go before
// the last one, where the search stops.
const TextTableFormat textTableFormats[] = {
    {"ttb", readTtbTable, writeTtbTable, nullptr},         {"a2b", readBinaryTable, writeBinaryTable, a2bDotMap},
    {"sbl", readBinaryTable, writeBinaryTable, sblDotMap}, {"ctb", readLiblouisTable, writeLiblouisTable, nullptr},
    {"XCompose", nullptr, writeXComposeTable, nullptr},    {"jbt", nullptr, writeJbtTable, nullptr},
    {"cpp", nullptr, writeCHeaderTable, nullptr},          {nullptr, nullptr, nullptr, nullptr},
};

// The match is exact, letter case included: "xcompose" finds nothing.
const TextTableFormat *findTextTableFormat(const char *name) {
  for (const TextTableFormat *format = textTableFormats; format->name; ++format) {
    if (std::strcmp(format->name, name) == 0) return format;
  }
  return nullptr;
}

// The dot map is ignored, as the "ttb" row has none.
TextTableBuild *readTtbTable(const char *name, FILE *stream, const unsigned char *) {
  return compileTextTableStream(stream, name);
}
