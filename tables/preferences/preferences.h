#pragma once
// The preferences record: one byte per setting, its defaults, and its two
// file forms (the raw record and text lines of a name and its values).
#include <cstddef>

inline constexpr const char *PREFERENCES_FILE_NAME = "vornix.prefs";

inline constexpr unsigned char PREFERENCES_MAGIC_0 = 0x05;
inline constexpr unsigned char PREFERENCES_MAGIC_1 = 0x40;
inline constexpr unsigned char PREFERENCES_VERSION = 6;

// A binary file shorter than this is read as text.
inline constexpr size_t PREFERENCES_MINIMUM_BINARY_SIZE = 40;
// A binary file longer than this holds the status fields themselves.
inline constexpr size_t PREFERENCES_STATUS_FIELDS_END = 57;

inline constexpr unsigned PREFERENCES_STATUS_FIELD_COUNT = 10;

enum SensitivityLevel : unsigned char {
  SENSITIVITY_MINIMUM,
  SENSITIVITY_LOW,
  SENSITIVITY_MEDIUM,
  SENSITIVITY_HIGH,
  SENSITIVITY_MAXIMUM,
};

// braille-firmness shares the five levels of touch-sensitivity.
enum FirmnessLevel : unsigned char {
  FIRMNESS_MINIMUM,
  FIRMNESS_LOW,
  FIRMNESS_MEDIUM,
  FIRMNESS_HIGH,
  FIRMNESS_MAXIMUM,
};

enum CursorStyle : unsigned char {
  CURSOR_STYLE_UNDERLINE,
  CURSOR_STYLE_BLOCK,
  CURSOR_STYLE_DOT7,
  CURSOR_STYLE_DOT8,
};

enum SayLineMode : unsigned char {
  SAY_LINE_MODE_IMMEDIATE,
  SAY_LINE_MODE_ENQUEUE,
};

enum TextStyle : unsigned char {
  TEXT_STYLE_8_DOT,
  TEXT_STYLE_CONTRACTED,
  TEXT_STYLE_6_DOT,
};

enum TuneDevice : unsigned char {
  TUNE_DEVICE_BEEPER,
  TUNE_DEVICE_PCM,
  TUNE_DEVICE_MIDI,
  TUNE_DEVICE_FM,
};

enum SkipBlankWindowsMode : unsigned char {
  SKIP_BLANK_WINDOWS_ALL,
  SKIP_BLANK_WINDOWS_END,
  SKIP_BLANK_WINDOWS_REST,
};

enum SpeechPunctuation : unsigned char {
  SPEECH_PUNCTUATION_NONE,
  SPEECH_PUNCTUATION_SOME,
  SPEECH_PUNCTUATION_ALL,
};

enum StatusPosition : unsigned char {
  STATUS_POSITION_NONE,
  STATUS_POSITION_LEFT,
  STATUS_POSITION_RIGHT,
};

enum StatusSeparator : unsigned char {
  STATUS_SEPARATOR_NONE,
  STATUS_SEPARATOR_SPACE,
  STATUS_SEPARATOR_BLOCK,
  STATUS_SEPARATOR_STATUS,
  STATUS_SEPARATOR_TEXT,
};

// The codes of "status-fields"; 0 ends a list shorter than ten.
enum StatusField : unsigned char {
  STATUS_FIELD_END,
  STATUS_FIELD_WXY,
  STATUS_FIELD_WX,
  STATUS_FIELD_WY,
  STATUS_FIELD_CXY,
  STATUS_FIELD_CX,
  STATUS_FIELD_CY,
  STATUS_FIELD_CWX,
  STATUS_FIELD_CWY,
  STATUS_FIELD_SN,
  STATUS_FIELD_DOTS,
  STATUS_FIELD_LETTER,
  STATUS_FIELD_TIME,
  STATUS_FIELD_WXYA,
  STATUS_FIELD_CXYA,
  STATUS_FIELD_GENERIC,
};

enum BrailleInputMode : unsigned char {
  BRAILLE_INPUT_MODE_TEXT,
  BRAILLE_INPUT_MODE_DOTS,
};

enum BrailleDisplayOrientation : unsigned char {
  BRAILLE_DISPLAY_ORIENTATION_NORMAL,
  BRAILLE_DISPLAY_ORIENTATION_ROTATED,
};

enum CapitalizationMode : unsigned char {
  CAPITALIZATION_MODE_NONE,
  CAPITALIZATION_MODE_SIGN,
  CAPITALIZATION_MODE_DOT7,
};

enum SpeechUppercaseIndicator : unsigned char {
  SPEECH_UPPERCASE_INDICATOR_NONE,
  SPEECH_UPPERCASE_INDICATOR_CAP,
  SPEECH_UPPERCASE_INDICATOR_HIGHER,
};

enum SpeechWhitespaceIndicator : unsigned char {
  SPEECH_WHITESPACE_INDICATOR_NONE,
  SPEECH_WHITESPACE_INDICATOR_SPACE,
};

enum TimeFormat : unsigned char {
  TIME_FORMAT_24_HOUR,
  TIME_FORMAT_12_HOUR,
};

enum TimeSeparator : unsigned char {
  TIME_SEPARATOR_COLON,
  TIME_SEPARATOR_DOT,
};

enum DatePosition : unsigned char {
  DATE_POSITION_NO,
  DATE_POSITION_BEFORE,
  DATE_POSITION_AFTER,
};

enum DateFormat : unsigned char {
  DATE_FORMAT_YMD,
  DATE_FORMAT_MDY,
  DATE_FORMAT_DMY,
};

enum DateSeparator : unsigned char {
  DATE_SEPARATOR_DASH,
  DATE_SEPARATOR_SLASH,
  DATE_SEPARATOR_DOT,
};

// Every field is one unsigned byte and the layout is the binary file form,
// so nothing may be inserted, reordered or widened. Values are stored as
// given: code that indexes a table with one checks it first. Times are in
// units of 10 ms; volumes are percentages.
struct Preferences {
  unsigned char magic[2];                                      // 0x05 0x40
  unsigned char showScreenCursor;                              // 2
  unsigned char version;                                       // 3
  unsigned char showAttributes;                                // 4
  unsigned char touchSensitivity;                              // 5  SensitivityLevel
  unsigned char blinkingScreenCursor;                          // 6
  unsigned char autorepeat;                                    // 7
  unsigned char blinkingCapitals;                              // 8
  unsigned char longPressTime;                                 // 9
  unsigned char blinkingAttributes;                            // 10
  unsigned char autorepeatInterval;                            // 11
  unsigned char screenCursorStyle;                             // 12 CursorStyle
  unsigned char sayLineMode;                                   // 13 SayLineMode
  unsigned char screenCursorVisibleTime;                       // 14
  unsigned char autospeak;                                     // 15
  unsigned char screenCursorInvisibleTime;                     // 16
  unsigned char pcmVolume;                                     // 17
  unsigned char capitalsVisibleTime;                           // 18
  unsigned char midiVolume;                                    // 19
  unsigned char capitalsInvisibleTime;                         // 20
  unsigned char fmVolume;                                      // 21
  unsigned char attributesVisibleTime;                         // 22
  unsigned char highlightBrailleWindowLocation;                // 23
  unsigned char attributesInvisibleTime;                       // 24
  unsigned char trackScreenPointer;                            // 25
  unsigned char textStyle;                                     // 26 TextStyle
  unsigned char autorepeatPanning;                             // 27
  unsigned char slidingBrailleWindow;                          // 28
  unsigned char eagerSlidingBrailleWindow;                     // 29
  unsigned char alertTunes;                                    // 30
  unsigned char tuneDevice;                                    // 31 TuneDevice
  unsigned char skipIdenticalLines;                            // 32
  unsigned char alertMessages;                                 // 33
  unsigned char skipBlankBrailleWindowsMode;                   // 34 SkipBlankWindowsMode
  unsigned char alertDots;                                     // 35
  unsigned char skipBlankBrailleWindows;                       // 36
  unsigned char midiInstrument;                                // 37
  unsigned char expandCurrentWord;                             // 38 (older files: the status style)
  unsigned char brailleWindowOverlap;                          // 39
  unsigned char speechRate;                                    // 40
  unsigned char speechVolume;                                  // 41
  unsigned char brailleFirmness;                               // 42 FirmnessLevel
  unsigned char speechPunctuation;                             // 43 SpeechPunctuation
  unsigned char speechPitch;                                   // 44
  unsigned char statusPosition;                                // 45 StatusPosition
  unsigned char statusCount;                                   // 46
  unsigned char statusSeparator;                               // 47 StatusSeparator
  unsigned char statusFields[PREFERENCES_STATUS_FIELD_COUNT];  // 48-57 StatusField
  unsigned char brailleKeyboardEnabled;                        // 58
  unsigned char brailleInputMode;                              // 59 BrailleInputMode
  unsigned char brailleDisplayOrientation;                     // 60 BrailleDisplayOrientation
  unsigned char capitalizationMode;                            // 61 CapitalizationMode
  unsigned char speechUppercaseIndicator;                      // 62 SpeechUppercaseIndicator
  unsigned char speechWhitespaceIndicator;                     // 63 SpeechWhitespaceIndicator
  unsigned char autospeakSelectedLine;                         // 64
  unsigned char autospeakSelectedCharacter;                    // 65
  unsigned char autospeakInsertedCharacters;                   // 66
  unsigned char autospeakDeletedCharacters;                    // 67
  unsigned char autospeakReplacedCharacters;                   // 68
  unsigned char autospeakCompletedWords;                       // 69
  unsigned char showSpeechCursor;                              // 70
  unsigned char speechCursorStyle;                             // 71 CursorStyle
  unsigned char blinkingSpeechCursor;                          // 72
  unsigned char speechCursorVisibleTime;                       // 73
  unsigned char speechCursorInvisibleTime;                     // 74
  unsigned char timeFormat;                                    // 75 TimeFormat
  unsigned char timeSeparator;                                 // 76 TimeSeparator
  unsigned char showSeconds;                                   // 77
  unsigned char datePosition;                                  // 78 DatePosition
  unsigned char dateFormat;                                    // 79 DateFormat
  unsigned char dateSeparator;                                 // 80 DateSeparator
  unsigned char alertsConsoleBell;                             // 81
  unsigned char alertsKeyboardLeds;                            // 82
  unsigned char touchNavigation;                               // 83
  unsigned char saveOnExit;                                    // 84
  unsigned char showSubmenuSizes;                              // 85
  unsigned char showAdvancedSubmenus;                          // 86
  unsigned char showAllItems;                                  // 87
};

inline constexpr size_t PREFERENCES_SIZE = 88;
static_assert(sizeof(Preferences) == PREFERENCES_SIZE);
static_assert(offsetof(Preferences, expandCurrentWord) == 38);
static_assert(offsetof(Preferences, statusFields) == 48);
static_assert(offsetof(Preferences, brailleKeyboardEnabled) == 58);

// The program-wide record. Every tool that uses it calls
// loadDefaultPreferences before processing its options.
extern Preferences prefs;

// Set once the status fields have been given, so that the status style of an
// older binary file does not overwrite them.
extern unsigned char statusFieldsSet;

struct PreferenceStringTable {
  const char *const *table;
  unsigned char count;
};

struct PreferenceRow {
  const char *name;
  unsigned char *encountered;               // only "status-fields" has one
  const PreferenceStringTable *valueNames;  // null: a plain number
  unsigned char defaultValue;
  unsigned char count;  // bytes of an array setting; 0 for a single byte
  unsigned char *setting;
};

struct PreferenceAlias {
  const char *oldName;
  const char *newName;
};

inline constexpr unsigned char PREFERENCE_ROW_COUNT = 76;
inline constexpr unsigned char PREFERENCE_ALIAS_COUNT = 16;

// The rows in the order they are written to a text file.
extern const PreferenceRow preferenceTable[PREFERENCE_ROW_COUNT];
extern const unsigned char preferenceCount;

extern const PreferenceAlias preferenceAliasTable[PREFERENCE_ALIAS_COUNT];
extern const unsigned char preferenceAliasCount;

inline constexpr unsigned STATUS_STYLE_COUNT = 8;

void loadDefaultPreferences(void);
void resetPreference(const PreferenceRow *row);

// Exact names (case matters), then the old names of the alias table.
const PreferenceRow *findPreference(const char *name);

// A LineHandler: one text line of a preferences file. Always 1; problems are
// logged as warnings.
int processPreferenceLine(char *line, void *data);

// fields: 0-ended codes, at most nine used. Ignored once the status fields
// have been given.
void setStatusFields(const unsigned char *fields);
void setStatusFieldsForStyle(unsigned char style);

// name null: "vornix.prefs". Made in the preferences directory when one is
// set, else in the primary override directory. Allocated; null on failure.
char *makePreferencesPath(const char *name);

int loadPreferencesFile(const char *path);
int savePreferencesFile(const char *path);
