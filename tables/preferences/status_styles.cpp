// Status fields: set once, either from a file's own list or from the status
// style an older binary file names.
#include "tables/preferences/preferences.h"

#include <cstring>

namespace {

// Each list ends with STATUS_FIELD_END.
const unsigned char statusStyles[STATUS_STYLE_COUNT][4] = {
    {STATUS_FIELD_END},
    {STATUS_FIELD_CXYA, STATUS_FIELD_WXYA, STATUS_FIELD_LETTER, STATUS_FIELD_END},
    {STATUS_FIELD_CWX, STATUS_FIELD_CWY, STATUS_FIELD_DOTS, STATUS_FIELD_END},
    {STATUS_FIELD_WY, STATUS_FIELD_END},
    {STATUS_FIELD_GENERIC, STATUS_FIELD_END},
    {STATUS_FIELD_WXY, STATUS_FIELD_END},
    {STATUS_FIELD_WY, STATUS_FIELD_CY, STATUS_FIELD_CX, STATUS_FIELD_END},
    {STATUS_FIELD_TIME, STATUS_FIELD_END},
};

// A list always keeps room for its ending code.
constexpr unsigned maximumStatusFields = PREFERENCES_STATUS_FIELD_COUNT - 1;

}  // namespace

void setStatusFields(const unsigned char *fields) {
  if (statusFieldsSet) return;

  unsigned count = 0;
  while (count < maximumStatusFields && fields[count] != STATUS_FIELD_END) count += 1;

  memset(prefs.statusFields, STATUS_FIELD_END, sizeof(prefs.statusFields));
  memcpy(prefs.statusFields, fields, count);
  statusFieldsSet = 1;
}

void setStatusFieldsForStyle(unsigned char style) {
  if (style == 0 || style >= STATUS_STYLE_COUNT) return;
  setStatusFields(statusStyles[style]);
}
