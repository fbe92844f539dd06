// The rows that describe every preference: name, value names, default and
// where it lives in the record. Their order is the order of a saved file.
// Resetting the record, or one setting of it, to the defaults of its rows.
#include "tables/preferences/preferences.h"

#include <cstring>
#include <iterator>

#include "tables/preferences/preferences_internal.h"

// Holds the live settings record and the table of rows that gives access to it by name. Each row
// ties a name to its value names, its default and the address of the setting inside the record, so
// a reset through a row changes the record directly. loadDefaultPreferences clears the record,
// stamps its magic and version, and then applies the rows one by one with resetPreference. A
// second table leads from old names to current ones.
Preferences prefs;
// Lies outside the record, so clearing the record does not touch it. The status-fields row carries
// its address, and resetPreference sets it back to 0 through that row.
unsigned char statusFieldsSet = 0;

namespace {

// Taking the array by reference lets the compiler deduce the number of names: booleanNames gives 2
// and levelNames gives 5, with no count to keep in step by hand.
template <size_t count>
constexpr PreferenceStringTable namesOf(const char *const (&names)[count]) {
  // The count is kept in an unsigned char, which limits a list to 255 names.
  return {names, static_cast<unsigned char>(count)};
}

// A name's position is the value it stands for, so the order of each list must follow its
// constants. The boolean rows give bare numbers as defaults: 0 is "no" and 1 is "yes".
const char *const booleanNames[] = {"no", "yes"};
// Shared by braille-firmness and touch-sensitivity, so the constants of both must run in this
// order, with medium as 2.
const char *const levelNames[] = {"minimum", "low", "medium", "high", "maximum"};
// Serves the screen cursor and the speech cursor alike; a style added for one becomes a name for
// the other too.
const char *const cursorStyleNames[] = {"underline", "block", "dot7", "dot8"};
const char *const sayLineModeNames[] = {"immediate", "enqueue"};
const char *const textStyleNames[] = {"8dot", "contracted", "6dot"};
const char *const tuneDeviceNames[] = {"beeper", "pcm", "midi", "fm"};
const char *const skipBlankWindowsModeNames[] = {"all", "end", "rest"};
const char *const speechPunctuationNames[] = {"none", "some", "all"};
const char *const statusPositionNames[] = {"none", "left", "right"};
const char *const statusSeparatorNames[] = {"none", "space", "block", "status", "text"};
// The positions run from 0 for "end" to 15 for "generic"; a new field needs its name at the
// position of its constant.
const char *const statusFieldNames[] = {"end", "wxy", "wx",   "wy",     "cxy",  "cx",   "cy",   "cwx",
                                        "cwy", "sn",  "dots", "letter", "time", "wxya", "cxya", "generic"};
const char *const brailleInputModeNames[] = {"text", "dots"};
const char *const orientationNames[] = {"normal", "rotated"};
const char *const capitalizationModeNames[] = {"none", "sign", "dot7"};
const char *const uppercaseIndicatorNames[] = {"none", "cap", "higher"};
const char *const whitespaceIndicatorNames[] = {"none", "space"};
const char *const timeFormatNames[] = {"24hour", "12hour"};
const char *const timeSeparatorNames[] = {"colon", "dot"};
const char *const datePositionNames[] = {"no", "before", "after"};
const char *const dateFormatNames[] = {"ymd", "mdy", "dmy"};
const char *const dateSeparatorNames[] = {"dash", "slash", "dot"};

constexpr PreferenceStringTable booleans = namesOf(booleanNames);
constexpr PreferenceStringTable levels = namesOf(levelNames);
constexpr PreferenceStringTable cursorStyles = namesOf(cursorStyleNames);
constexpr PreferenceStringTable sayLineModes = namesOf(sayLineModeNames);
constexpr PreferenceStringTable textStyles = namesOf(textStyleNames);
constexpr PreferenceStringTable tuneDevices = namesOf(tuneDeviceNames);
constexpr PreferenceStringTable skipBlankWindowsModes = namesOf(skipBlankWindowsModeNames);
constexpr PreferenceStringTable speechPunctuations = namesOf(speechPunctuationNames);
constexpr PreferenceStringTable statusPositions = namesOf(statusPositionNames);
constexpr PreferenceStringTable statusSeparators = namesOf(statusSeparatorNames);
constexpr PreferenceStringTable statusFields = namesOf(statusFieldNames);
constexpr PreferenceStringTable brailleInputModes = namesOf(brailleInputModeNames);
constexpr PreferenceStringTable orientations = namesOf(orientationNames);
constexpr PreferenceStringTable capitalizationModes = namesOf(capitalizationModeNames);
constexpr PreferenceStringTable uppercaseIndicators = namesOf(uppercaseIndicatorNames);
constexpr PreferenceStringTable whitespaceIndicators = namesOf(whitespaceIndicatorNames);
constexpr PreferenceStringTable timeFormats = namesOf(timeFormatNames);
constexpr PreferenceStringTable timeSeparators = namesOf(timeSeparatorNames);
constexpr PreferenceStringTable datePositions = namesOf(datePositionNames);
constexpr PreferenceStringTable dateFormats = namesOf(dateFormatNames);
constexpr PreferenceStringTable dateSeparators = namesOf(dateSeparatorNames);

// With 16 names this holds only while STATUS_FIELD_GENERIC is 15. It catches a field added on one
// side alone, but it compares just the count, so the order has to be kept by hand.
static_assert(std::size(statusFieldNames) == STATUS_FIELD_GENERIC + 1);

}  // namespace

// For settings of a single value: the row has no flag to clear, and its fifth member is 0 where
// status-fields gives a number of entries. The field is taken from the global prefs, so the rows
// serve that one record.
#define PREFERENCE(name, names, defaultValue, field) \
  { name, nullptr, names, defaultValue, 0, &prefs.field }
// Without value names the default is the plain number itself, such as 40 for
// screen-cursor-visible-time.
#define NUMBER(name, defaultValue, field) PREFERENCE(name, nullptr, defaultValue, field)

// Keep PREFERENCE_ROW_COUNT in step when adding or removing a row: too many rows do not compile,
// while too few leave rows without a name, which the name lookup would still compare. The
// status-fields row is written out because it needs a flag and a length, and its array becomes a
// pointer without the macro's "&".
const PreferenceRow preferenceTable[PREFERENCE_ROW_COUNT] = {
    PREFERENCE("save-on-exit", &booleans, 0, saveOnExit),
    PREFERENCE("show-submenu-sizes", &booleans, 0, showSubmenuSizes),
    PREFERENCE("show-advanced-submenus", &booleans, 0, showAdvancedSubmenus),
    PREFERENCE("show-all-items", &booleans, 0, showAllItems),
    PREFERENCE("text-style", &textStyles, TEXT_STYLE_8_DOT, textStyle),
    PREFERENCE("expand-current-word", &booleans, 1, expandCurrentWord),
    PREFERENCE("capitalization-mode", &capitalizationModes, CAPITALIZATION_MODE_SIGN, capitalizationMode),
    PREFERENCE("braille-firmness", &levels, FIRMNESS_MEDIUM, brailleFirmness),
    PREFERENCE("show-screen-cursor", &booleans, 1, showScreenCursor),
    PREFERENCE("screen-cursor-style", &cursorStyles, CURSOR_STYLE_UNDERLINE, screenCursorStyle),
    PREFERENCE("blinking-screen-cursor", &booleans, 0, blinkingScreenCursor),
    NUMBER("screen-cursor-visible-time", 40, screenCursorVisibleTime),
    NUMBER("screen-cursor-invisible-time", 40, screenCursorInvisibleTime),
    PREFERENCE("show-attributes", &booleans, 0, showAttributes),
    PREFERENCE("blinking-attributes", &booleans, 1, blinkingAttributes),
    NUMBER("attributes-visible-time", 20, attributesVisibleTime),
    NUMBER("attributes-invisible-time", 60, attributesInvisibleTime),
    PREFERENCE("blinking-capitals", &booleans, 0, blinkingCapitals),
    NUMBER("capitals-visible-time", 60, capitalsVisibleTime),
    NUMBER("capitals-invisible-time", 20, capitalsInvisibleTime),
    PREFERENCE("skip-identical-lines", &booleans, 0, skipIdenticalLines),
    PREFERENCE("skip-blank-braille-windows", &booleans, 0, skipBlankBrailleWindows),
    PREFERENCE("skip-blank-braille-windows-mode", &skipBlankWindowsModes, SKIP_BLANK_WINDOWS_END,
               skipBlankBrailleWindowsMode),
    PREFERENCE("sliding-braille-window", &booleans, 0, slidingBrailleWindow),
    PREFERENCE("eager-sliding-braille-window", &booleans, 0, eagerSlidingBrailleWindow),
    NUMBER("braille-window-overlap", 0, brailleWindowOverlap),
    PREFERENCE("track-screen-pointer", &booleans, 0, trackScreenPointer),
    PREFERENCE("highlight-braille-window-location", &booleans, 0, highlightBrailleWindowLocation),
    NUMBER("long-press-time", 50, longPressTime),
    PREFERENCE("autorepeat", &booleans, 1, autorepeat),
    PREFERENCE("autorepeat-panning", &booleans, 0, autorepeatPanning),
    NUMBER("autorepeat-interval", 10, autorepeatInterval),
    PREFERENCE("touch-navigation", &booleans, 0, touchNavigation),
    PREFERENCE("touch-sensitivity", &levels, SENSITIVITY_MEDIUM, touchSensitivity),
    PREFERENCE("braille-keyboard-enabled", &booleans, 1, brailleKeyboardEnabled),
    PREFERENCE("braille-input-mode", &brailleInputModes, BRAILLE_INPUT_MODE_TEXT, brailleInputMode),
    PREFERENCE("braille-display-orientation", &orientations, BRAILLE_DISPLAY_ORIENTATION_NORMAL,
               brailleDisplayOrientation),
    PREFERENCE("alerts-console-bell", &booleans, 0, alertsConsoleBell),
    PREFERENCE("alerts-keyboard-leds", &booleans, 0, alertsKeyboardLeds),
    PREFERENCE("alert-tunes", &booleans, 1, alertTunes),
    PREFERENCE("tune-device", &tuneDevices, TUNE_DEVICE_BEEPER, tuneDevice),
    NUMBER("pcm-volume", 70, pcmVolume),
    NUMBER("midi-volume", 70, midiVolume),
    NUMBER("midi-instrument", 0, midiInstrument),
    NUMBER("fm-volume", 70, fmVolume),
    PREFERENCE("alert-dots", &booleans, 0, alertDots),
    PREFERENCE("alert-messages", &booleans, 0, alertMessages),
    NUMBER("speech-volume", 10, speechVolume),
    NUMBER("speech-rate", 10, speechRate),
    NUMBER("speech-pitch", 10, speechPitch),
    PREFERENCE("speech-punctuation", &speechPunctuations, SPEECH_PUNCTUATION_SOME, speechPunctuation),
    PREFERENCE("speech-uppercase-indicator", &uppercaseIndicators, SPEECH_UPPERCASE_INDICATOR_NONE,
               speechUppercaseIndicator),
    PREFERENCE("speech-whitespace-indicator", &whitespaceIndicators, SPEECH_WHITESPACE_INDICATOR_NONE,
               speechWhitespaceIndicator),
    PREFERENCE("say-line-mode", &sayLineModes, SAY_LINE_MODE_IMMEDIATE, sayLineMode),
    PREFERENCE("autospeak", &booleans, 0, autospeak),
    PREFERENCE("autospeak-selected-line", &booleans, 1, autospeakSelectedLine),
    PREFERENCE("autospeak-selected-character", &booleans, 1, autospeakSelectedCharacter),
    PREFERENCE("autospeak-inserted-characters", &booleans, 1, autospeakInsertedCharacters),
    PREFERENCE("autospeak-deleted-characters", &booleans, 1, autospeakDeletedCharacters),
    PREFERENCE("autospeak-replaced-characters", &booleans, 1, autospeakReplacedCharacters),
    PREFERENCE("autospeak-completed-words", &booleans, 1, autospeakCompletedWords),
    PREFERENCE("show-speech-cursor", &booleans, 0, showSpeechCursor),
    PREFERENCE("speech-cursor-style", &cursorStyles, CURSOR_STYLE_DOT8, speechCursorStyle),
    PREFERENCE("blinking-speech-cursor", &booleans, 0, blinkingSpeechCursor),
    NUMBER("speech-cursor-visible-time", 50, speechCursorVisibleTime),
    NUMBER("speech-cursor-invisible-time", 30, speechCursorInvisibleTime),
    PREFERENCE("time-format", &timeFormats, TIME_FORMAT_24_HOUR, timeFormat),
    PREFERENCE("time-separator", &timeSeparators, TIME_SEPARATOR_COLON, timeSeparator),
    PREFERENCE("show-seconds", &booleans, 1, showSeconds),
    PREFERENCE("date-position", &datePositions, DATE_POSITION_NO, datePosition),
    PREFERENCE("date-format", &dateFormats, DATE_FORMAT_YMD, dateFormat),
    PREFERENCE("date-separator", &dateSeparators, DATE_SEPARATOR_DASH, dateSeparator),
    PREFERENCE("status-position", &statusPositions, STATUS_POSITION_NONE, statusPosition),
    NUMBER("status-count", 0, statusCount),
    PREFERENCE("status-separator", &statusSeparators, STATUS_SEPARATOR_NONE, statusSeparator),
    {"status-fields", &statusFieldsSet, &statusFields, STATUS_FIELD_END, PREFERENCES_STATUS_FIELD_COUNT,
     prefs.statusFields},
};

#undef NUMBER
#undef PREFERENCE

// The type holds at most 255, which also limits the number of rows.
const unsigned char preferenceCount = std::size(preferenceTable);

// The right-hand name must be the current name of a row. findPreference follows one step only, so
// a name that is itself an old one would give null; when a row is renamed again, the entries that
// lead to it must change too. Current names are searched first, so an old name equal to one of
// them would never be reached.
const PreferenceAlias preferenceAliasTable[PREFERENCE_ALIAS_COUNT] = {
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
};

const unsigned char preferenceAliasCount = std::size(preferenceAliasTable);

void resetPreference(const PreferenceRow *row) {
  // memset repeats the default in every byte, so each entry of status-fields becomes
  // STATUS_FIELD_END. This suits settings made of single bytes; in a two-byte number a default of
  // 10 would turn into 10 * 256 + 10 = 2570.
  memset(row->setting, row->defaultValue, preferenceSize(row));
  // The rows made by the macros have a null pointer here. For status-fields, an earlier mark must
  // not outlive the return to the default.
  if (row->encountered) *row->encountered = 0;
}

void loadDefaultPreferences(void) {
  // Has to come first, since it would wipe the magic and version set below. It also leaves 0 in
  // the bytes that no row covers.
  memset(&prefs, 0, sizeof(prefs));
  prefs.magic[0] = PREFERENCES_MAGIC_0;
  prefs.magic[1] = PREFERENCES_MAGIC_1;
  prefs.version = PREFERENCES_VERSION;

  // Must follow the clearing, or defaults other than 0, such as 70 for pcm-volume, would be lost.
  for (unsigned index = 0; index < preferenceCount; index += 1) resetPreference(&preferenceTable[index]);
}
