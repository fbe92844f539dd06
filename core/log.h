/*
 * Declares the logging interface shared by the program. One integer argument carries either a
 * plain level, where a lower number is more urgent, or a category number marked by a flag bit.
 * Plain levels are compared with fixed thresholds, while categories are switched on and off one by
 * one.
 */
#pragma once
// The program's one log: levels, categories, the prefix stack, the log file.
#include <cstdarg>
#include <cstddef>

// The order matters: a message passes when its level is not above the threshold, so with
// LOG_NOTICE (5) a LOG_INFO message (6) is dropped.
enum LogLevel {
  LOG_EMERG = 0,
  LOG_ALERT = 1,
  LOG_CRIT = 2,
  LOG_ERR = 3,
  LOG_WARNING = 4,
  LOG_NOTICE = 5,
  LOG_INFO = 6,
  LOG_DEBUG = 7,
};

// Lies above every level and category number, so the two kinds cannot be confused; categories must
// stay below 0x80.
constexpr int LOG_CATEGORY_FLAG = 0x80;

// The numbers index both logCategoryFlags and the category table, so a new entry goes before
// LOG_CATEGORY_COUNT and needs its row at the same position.
enum LogCategory {
  LOG_CATEGORY_INPUT_GENERIC,
  LOG_CATEGORY_INPUT_PACKETS,
  LOG_CATEGORY_OUTPUT_PACKETS,
  LOG_CATEGORY_BRAILLE_KEYS,
  LOG_CATEGORY_KEYBOARD_KEYS,
  LOG_CATEGORY_CURSOR_TRACKING,
  LOG_CATEGORY_CURSOR_ROUTING,
  LOG_CATEGORY_UPDATE_EVENTS,
  LOG_CATEGORY_SPEECH_EVENTS,
  LOG_CATEGORY_ASYNC_EVENTS,
  LOG_CATEGORY_SERVER_EVENTS,
  LOG_CATEGORY_SERIAL_IO,
  LOG_CATEGORY_USB_IO,
  LOG_CATEGORY_BLUETOOTH_IO,
  LOG_CATEGORY_BRAILLE_DRIVER,
  LOG_CATEGORY_SPEECH_DRIVER,
  LOG_CATEGORY_SCREEN_DRIVER,
  LOG_CATEGORY_COUNT
};

// LOG_CATEGORY(SERIAL_IO) is 0x80 | 11, or 0x8B.
#define LOG_CATEGORY(name) (LOG_CATEGORY_FLAG | LOG_CATEGORY_##name)

// setLogCategory matches the name; logFormatted puts the prefix before the message.
struct LogCategoryRow {
  const char *name;
  const char *title;
  const char *prefix;
};

// The eight level names in level order ("emergency" ... "debug").
extern const char *const logLevelNames[];
// Stated by hand because the array is declared without a bound; it must change together with the
// names.
constexpr unsigned logLevelCount = 8;

// Fixed thresholds; nothing changes them.
extern const unsigned char logFileLevel;
extern const unsigned char stderrLevel;
extern const unsigned char categoryLevel;
// One switch per category, all off at start.
extern unsigned char logCategoryFlags[LOG_CATEGORY_COUNT];

using LogFormatter = int (*)(char *buffer, int size, const void *data);

// The formatter runs before the call returns, so data may point to the caller's locals.
void logFormatted(int level, LogFormatter formatter, const void *data);
void logPrintf(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
void logMessage(int level, const char *format, va_list arguments);
// The arguments after count belong to the label, which is itself a printf format.
void logHexBytes(int level, const char *label, const void *bytes, size_t count, ...);
void logNamedAddress(int level, void *address, const char *format, ...) __attribute__((format(printf, 3, 4)));

void logSystemError(int code, const char *action);
void logErrnoFailure(const char *action);
void logOutOfMemory();
void logFeatureUnavailable(const char *feature);
void logOperationUnavailable(const char *action);
void logLikelyCause(const char *text);
void logBacktrace(const char *text);
void logCurrentBacktrace();

const LogCategoryRow *getLogCategoryRow(unsigned number);
const char *getLogCategoryName(unsigned number);
const char *getLogCategoryTitle(unsigned number);
void disableAllLogCategories();
bool setLogCategory(const char *text);

int pushLogPrefix(const char *text);
int popLogPrefix();

void openLogFile(const char *path);
void closeLogFile();
void openSystemLogOutput();
void closeSystemLogOutput();

int setAddressName(void *address, const char *format, ...) __attribute__((format(printf, 2, 3)));
void unsetAddressName(void *address);
const char *lookupAddressName(void *address, unsigned *offset);
