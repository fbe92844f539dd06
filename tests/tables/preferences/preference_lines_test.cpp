// Text lines of a preferences file: what each line sets and what it warns.
#include <gmock/gmock.h>

#include <vector>

#include "tests/tables/preferences/preferences_fixture.h"

using testing::HasSubstr;

namespace {

struct ByteChange {
  size_t offset;
  unsigned char value;
};

// A case must list every byte its line changes: any byte of the record missing from changes has to
// keep the value it had before the line ran.
struct LineCase {
  const char *line;
  std::vector<ByteChange> changes;
  const char *warning;  // null: nothing logged
};

}  // namespace

TEST_F(PreferencesTest, LinesSetTheirBytesAndWarnAboutTheRest) {
  const LineCase cases[] = {
      {"autorepeat no", {{7, 0}}, nullptr},
      {"  autorepeat \t no  extra", {{7, 0}}, nullptr},
      {"autorepeat-delay 30", {{9, 30}}, nullptr},
      {"long-press-time 0x1F", {{9, 31}}, nullptr},
      {"long-press-time 017", {{9, 15}}, nullptr},
      {"long-press-time 255", {{9, 255}}, nullptr},
      {"tune-device midi", {{31, TUNE_DEVICE_MIDI}}, nullptr},
      {"text-style 6dot", {{26, TEXT_STYLE_6_DOT}}, nullptr},
      {"braille-firmness 7", {{42, 7}}, nullptr},
      {"braille-firmness 256", {}, "invalid preference setting: braille-firmness 256\n"},
      {"braille-firmness -1", {}, "invalid preference setting: braille-firmness -1\n"},
      {"braille-firmness High", {}, "invalid preference setting: braille-firmness High\n"},
      {"long-press-time yes", {}, "invalid preference setting: long-press-time yes\n"},
      {"speech-rate 12abc", {}, "invalid preference setting: speech-rate 12abc\n"},
      {"Autorepeat no", {}, "unknown preference: Autorepeat\n"},
      {"autorepeat", {}, "missing preference setting: autorepeat\n"},
      {"autorepeat \t ", {}, "missing preference setting: autorepeat\n"},
      {"", {}, nullptr},
      {" \t ", {}, nullptr},
      {"# autorepeat no", {}, nullptr},
      {"#autorepeat no", {}, nullptr},
      {"status-fields wxy time bogus",
       {{48, 1}, {49, 12}, {50, 0}},
       "invalid preference setting: status-fields bogus\n"},
      {"status-fields generic 3", {{48, 15}, {49, 3}, {50, 0}}, nullptr},
      {"status-fields", {{48, 0}}, nullptr},
      {"status-fields 1 2 3 4 5 6 7 8 9 10 11",
       {{48, 1}, {49, 2}, {50, 3}, {51, 4}, {52, 5}, {53, 6}, {54, 7}, {55, 8}, {56, 9}, {57, 10}},
       nullptr},
  };

  for (const LineCase &test : cases) {
    SCOPED_TRACE(test.line);
    // Each case starts from the defaults again, so a byte set by one line cannot hide in the next
    // case.
    loadDefaultPreferences();
    // Bytes beyond an array's new end are left as they were.
    memset(prefs.statusFields, 0x77, sizeof(prefs.statusFields));
    // Taken after the fill, so the 0x77 bytes count too: "status-fields generic 3" writes 15, 3
    // and the ending 0 at offsets 48 to 50, and 51 to 57 must still hold 0x77.
    RecordBytes expected = currentRecord();
    for (const ByteChange &change : test.changes) expected[change.offset] = change.value;

    // The whole log is compared, so a null warning demands silence. The process helper also checks
    // that the handler returns 1, for refused lines as well.
    EXPECT_EQ(process(test.line), test.warning ? test.warning : "");
    EXPECT_EQ(currentRecord(), expected);
  }
}

TEST_F(PreferencesTest, NamingTheStatusFieldsMarksThemGiven) {
  process("autorepeat no");
  EXPECT_EQ(statusFieldsSet, 0);

  // The only word is refused, yet naming the row is enough to raise the flag, and the list is
  // empty with a 0 in its first place.
  process("status-fields bogus");
  EXPECT_EQ(statusFieldsSet, 1);
  EXPECT_EQ(prefs.statusFields[0], 0);

  // With the flag at 0, style 7 would put STATUS_FIELD_TIME first.
  setStatusFieldsForStyle(7);
  EXPECT_EQ(prefs.statusFields[0], 0);
}
