// The row table against the record: names, order, where each setting lives,
// the defaults, and finding rows by name.
#include <gmock/gmock.h>

#include <cstddef>

#include "tests/tables/preferences/preferences_fixture.h"

using testing::HasSubstr;

namespace {

// Expected places are written out here and not read from preferenceTable, so a moved field or a
// swapped row shows up as a difference.
struct Placement {
  const char *name;
  size_t offset;
};

// In the order of a saved file.
const Placement placements[] = {
    {"save-on-exit", 84},
    {"show-submenu-sizes", 85},
    {"show-advanced-submenus", 86},
    {"show-all-items", 87},
    {"text-style", 26},
    {"expand-current-word", 38},
    {"capitalization-mode", 61},
    {"braille-firmness", 42},
    {"show-screen-cursor", 2},
    {"screen-cursor-style", 12},
    {"blinking-screen-cursor", 6},
    {"screen-cursor-visible-time", 14},
    {"screen-cursor-invisible-time", 16},
    {"show-attributes", 4},
    {"blinking-attributes", 10},
    {"attributes-visible-time", 22},
    {"attributes-invisible-time", 24},
    {"blinking-capitals", 8},
    {"capitals-visible-time", 18},
    {"capitals-invisible-time", 20},
    {"skip-identical-lines", 32},
    {"skip-blank-braille-windows", 36},
    {"skip-blank-braille-windows-mode", 34},
    {"sliding-braille-window", 28},
    {"eager-sliding-braille-window", 29},
    {"braille-window-overlap", 39},
    {"track-screen-pointer", 25},
    {"highlight-braille-window-location", 23},
    {"long-press-time", 9},
    {"autorepeat", 7},
    {"autorepeat-panning", 27},
    {"autorepeat-interval", 11},
    {"touch-navigation", 83},
    {"touch-sensitivity", 5},
    {"braille-keyboard-enabled", 58},
    {"braille-input-mode", 59},
    {"braille-display-orientation", 60},
    {"alerts-console-bell", 81},
    {"alerts-keyboard-leds", 82},
    {"alert-tunes", 30},
    {"tune-device", 31},
    {"pcm-volume", 17},
    {"midi-volume", 19},
    {"midi-instrument", 37},
    {"fm-volume", 21},
    {"alert-dots", 35},
    {"alert-messages", 33},
    {"speech-volume", 41},
    {"speech-rate", 40},
    {"speech-pitch", 44},
    {"speech-punctuation", 43},
    {"speech-uppercase-indicator", 62},
    {"speech-whitespace-indicator", 63},
    {"say-line-mode", 13},
    {"autospeak", 15},
    {"autospeak-selected-line", 64},
    {"autospeak-selected-character", 65},
    {"autospeak-inserted-characters", 66},
    {"autospeak-deleted-characters", 67},
    {"autospeak-replaced-characters", 68},
    {"autospeak-completed-words", 69},
    {"show-speech-cursor", 70},
    {"speech-cursor-style", 71},
    {"blinking-speech-cursor", 72},
    {"speech-cursor-visible-time", 73},
    {"speech-cursor-invisible-time", 74},
    {"time-format", 75},
    {"time-separator", 76},
    {"show-seconds", 77},
    {"date-position", 78},
    {"date-format", 79},
    {"date-separator", 80},
    {"status-position", 45},
    {"status-count", 46},
    {"status-separator", 47},
    {"status-fields", 48},
};

// Both pointers are byte addresses, so their difference is the place in the record. It holds only
// for rows whose setting points into the global prefs.
size_t offsetOf(const PreferenceRow *row) {
  return static_cast<size_t>(row->setting - reinterpret_cast<unsigned char *>(&prefs));
}

}  // namespace

TEST_F(PreferencesTest, EveryRowHasItsNameOrderAndPlace) {
  // Ends the test on a mismatch, because the loop below indexes preferenceTable by the length of
  // placements and would run past its end if the table were shorter.
  ASSERT_EQ(preferenceCount, std::size(placements));

  std::array<int, PREFERENCES_SIZE> owners{};
  for (size_t index = 0; index < std::size(placements); index += 1) {
    const PreferenceRow *row = &preferenceTable[index];
    SCOPED_TRACE(placements[index].name);
    EXPECT_STREQ(row->name, placements[index].name);
    EXPECT_EQ(offsetOf(row), placements[index].offset);
    EXPECT_EQ(findPreference(placements[index].name), row);

    // A count of 0 stands for a plain setting of one byte. status-fields has a count of 10 and
    // offset 48, so it adds one to each of the bytes 48 to 57.
    for (size_t byte = 0; byte < (row->count ? row->count : 1u); byte += 1) owners[offsetOf(row) + byte] += 1;
  }

  // Every byte but the magic and the version belongs to exactly one row.
  for (size_t byte = 0; byte < PREFERENCES_SIZE; byte += 1) {
    bool header = byte == 0 || byte == 1 || byte == 3;
    // A 0 outside the header is a byte that no row covers, and a 2 means that two rows overlap.
    EXPECT_EQ(owners[byte], header ? 0 : 1) << "byte " << byte;
  }

  const PreferenceRow *fields = findPreference("status-fields");
  EXPECT_EQ(fields->count, 10);
  EXPECT_EQ(fields->encountered, &statusFieldsSet);
  // The flag pointer belongs to this one row; any other row must have null there.
  for (unsigned index = 0; index < preferenceCount; index += 1) {
    if (&preferenceTable[index] != fields) {
      EXPECT_EQ(preferenceTable[index].encountered, nullptr);
    }
  }
}

TEST_F(PreferencesTest, DefaultsFillTheWholeRecord) {
  // None of the defaults is 0xEE, so a byte that loadDefaultPreferences skips, the magic and the
  // version included, stays visible in the comparison.
  memset(&prefs, 0xEE, sizeof(prefs));
  statusFieldsSet = 1;
  loadDefaultPreferences();
  EXPECT_EQ(currentRecord(), defaultRecord);
  EXPECT_EQ(statusFieldsSet, 0);

  // Resetting the single row has to clear both its bytes and its flag. With the flag left at 1,
  // setStatusFieldsForStyle would later do nothing.
  prefs.statusFields[3] = STATUS_FIELD_TIME;
  statusFieldsSet = 1;
  resetPreference(findPreference("status-fields"));
  EXPECT_EQ(currentRecord(), defaultRecord);
  EXPECT_EQ(statusFieldsSet, 0);
}

TEST_F(PreferencesTest, NamesMatchExactlyAndOldNamesStillWork) {
  const struct {
    const char *name;
    const char *found;
  } cases[] = {
      {"autorepeat", "autorepeat"},
      {"status-fields", "status-fields"},
      {"Autorepeat", nullptr},
      {"autorepea", nullptr},
      {"autorepeat-", nullptr},
      {"", nullptr},
      {"autorepeat-delay", "long-press-time"},
      {"show-cursor", "show-screen-cursor"},
      {"cursor-style", "screen-cursor-style"},
      {"blinking-cursor", "blinking-screen-cursor"},
      {"cursor-visible-time", "screen-cursor-visible-time"},
      {"cursor-invisible-time", "screen-cursor-invisible-time"},
      {"skip-blank-windows", "skip-blank-braille-windows"},
      {"skip-blank-windows-mode", "skip-blank-braille-windows-mode"},
      {"sliding-window", "sliding-braille-window"},
      {"eager-sliding-window", "eager-sliding-braille-window"},
      {"window-overlap", "braille-window-overlap"},
      {"window-follows-pointer", "track-screen-pointer"},
      {"highlight-window", "highlight-braille-window-location"},
      {"uppercase-indicator", "speech-uppercase-indicator"},
      {"whitespace-indicator", "speech-whitespace-indicator"},
      {"braille-sensitivity", "touch-sensitivity"},
      {"Show-Cursor", nullptr},
  };
  // Equal to the number of old names listed above, so an alias added to the table fails here until
  // this count is raised with it.
  EXPECT_EQ(preferenceAliasCount, 16);

  for (const auto &test : cases) {
    SCOPED_TRACE(test.name);
    const PreferenceRow *row = findPreference(test.name);
    if (!test.found) {
      EXPECT_EQ(row, nullptr);
    } else {
      // Ends the test before row->name is read through a null pointer. The name found is the
      // current one: looking up show-cursor gives the row show-screen-cursor.
      ASSERT_NE(row, nullptr);
      EXPECT_STREQ(row->name, test.found);
    }
  }
}

TEST_F(PreferencesTest, StatusStylesSetTheFieldsOnlyOnce) {
  const struct {
    unsigned char style;
    // Places not listed are 0, so style 3 stands for WY, 0, 0, 0.
    std::array<unsigned char, 4> fields;
  } styles[] = {
      {1, {STATUS_FIELD_CXYA, STATUS_FIELD_WXYA, STATUS_FIELD_LETTER, 0}},
      {2, {STATUS_FIELD_CWX, STATUS_FIELD_CWY, STATUS_FIELD_DOTS, 0}},
      {3, {STATUS_FIELD_WY, 0}},
      {4, {STATUS_FIELD_GENERIC, 0}},
      {5, {STATUS_FIELD_WXY, 0}},
      {6, {STATUS_FIELD_WY, STATUS_FIELD_CY, STATUS_FIELD_CX, 0}},
      {7, {STATUS_FIELD_TIME, 0}},
  };

  for (const auto &style : styles) {
    SCOPED_TRACE(int(style.style));
    // Clears statusFieldsSet from the round before; without it the call below would leave the 0x33
    // bytes alone.
    loadDefaultPreferences();
    // With 0x33 in all ten places, the style has to write the whole array: each place after its
    // fields must become 0, not only the first one behind the list.
    memset(prefs.statusFields, 0x33, sizeof(prefs.statusFields));
    setStatusFieldsForStyle(style.style);
    EXPECT_EQ(statusFieldsSet, 1);
    EXPECT_EQ(0, memcmp(prefs.statusFields, style.fields.data(), style.fields.size()));
    for (size_t index = style.fields.size(); index < 10; index += 1) EXPECT_EQ(prefs.statusFields[index], 0);

    // Given once, the fields stay.
    setStatusFieldsForStyle(style.style == 7 ? 1 : 7);
    EXPECT_EQ(0, memcmp(prefs.statusFields, style.fields.data(), style.fields.size()));
  }

  // Styles without a list leave the flag at 0, so that fields can still be given afterwards.
  for (unsigned char style : {0, 8, 9, 255}) {
    loadDefaultPreferences();
    setStatusFieldsForStyle(style);
    EXPECT_EQ(statusFieldsSet, 0) << int(style);
    EXPECT_EQ(currentRecord(), defaultRecord) << int(style);
  }
}

TEST_F(PreferencesTest, StatusFieldListsKeepRoomForTheirEnd) {
  // Eleven fields and the end mark, more than the array has places. setStatusFields keeps the
  // first nine and puts 0 in the tenth, whereas a text line may fill all ten places with no 0
  // behind them.
  const unsigned char tooMany[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0};
  setStatusFields(tooMany);
  const unsigned char expected[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0};
  EXPECT_EQ(0, memcmp(prefs.statusFields, expected, sizeof(expected)));
  // brailleKeyboardEnabled is byte 58, right behind the array at 48 to 57. An eleventh byte copied
  // there would turn its default 1 into 11.
  EXPECT_EQ(prefs.brailleKeyboardEnabled, 1);
}
