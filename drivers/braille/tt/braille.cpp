// The TTY driver: a plain text terminal on a serial line stands in for a
// braille display. The text of the window goes out line by line as
// characters, and each typed character becomes a command that types it.
// It has no key table: its keys are raw characters.
#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "core/charset.h"
#include "core/code_pages.h"
#include "core/log.h"
#include "core/parse.h"
#include "core/utf8.h"
#include "drivers/braille/braille_display.h"
#include "drivers/braille/driver_base.h"
#include "drivers/braille/driver_module.h"
#include "io/serial/serial.h"
#include "tables/commands/command_codes.h"

namespace {

enum DriverParameter { PARM_BAUD, PARM_LINES, PARM_COLUMNS, PARM_LOCALE };
const char *const parameterNames[] = {"baud", "lines", "columns", "locale", nullptr};

constexpr unsigned DEFAULT_BAUD = 9600;
constexpr int MINIMUM_LINES = 1;
constexpr int MAXIMUM_LINES = 3;
constexpr int DEFAULT_LINES = 1;
constexpr int MINIMUM_COLUMNS = 1;
constexpr int MAXIMUM_COLUMNS = 80;
constexpr int DEFAULT_COLUMNS = 40;

// Used only in the log line: the driver writes nothing terminal-specific.
constexpr char terminalType[] = "vt100";

// How long the rest of a begun UTF-8 sequence may take to arrive.
constexpr int CONTINUATION_TIMEOUT = 100;

// Keys past the 16 bits a character command carries.
constexpr int MAXIMUM_CHARACTER_KEY = 0xFFFF;

struct DriverData {
  SerialDevice *serialDevice = nullptr;
  std::string locale;
  unsigned char cells[MAXIMUM_LINES * MAXIMUM_COLUMNS] = {};
  unsigned char forceWrite = 1;
  int cursor = -1;
  bool readFailed = false;
};

DriverData *driverData(BrailleDisplay *display) { return static_cast<DriverData *>(display->privateData); }

void readIntegerParameter(int *value, const char *text, int minimum, int maximum, const char *problem) {
  if (!*text) return;
  if (!parseBoundedInteger(value, text, &minimum, &maximum)) logPrintf(LOG_WARNING, "%s: %s", problem, text);
}

// The character-type locale of the "locale" parameter, in force while it
// lives; the one before comes back after.
class CharacterLocale {
 public:
  explicit CharacterLocale(const std::string &name) {
    if (name.empty()) return;
    if (const char *current = std::setlocale(LC_CTYPE, nullptr)) previous_ = current;
    if (std::setlocale(LC_CTYPE, name.c_str())) {
      switched_ = true;
    } else {
      logPrintf(LOG_WARNING, "locale not available: %s", name.c_str());
    }
  }

  ~CharacterLocale() {
    if (switched_) std::setlocale(LC_CTYPE, previous_.c_str());
  }

  CharacterLocale(const CharacterLocale &) = delete;
  CharacterLocale &operator=(const CharacterLocale &) = delete;

  bool switched() const { return switched_; }

 private:
  std::string previous_;
  bool switched_ = false;
};

// How a character becomes bytes: UTF-8, unless the locale's codeset is one
// of the built-in 8-bit sets, whose byte for it goes out ("?" for none).
class CharacterEncoder {
 public:
  explicit CharacterEncoder(bool useLocale) {
    if (!useLocale) return;
    const char *charset = findCodesetCharset(nl_langinfo(CODESET));
    if (!charset) return;
    for (const CodePageRow *row = codePageTable; row->name; row += 1) {
      if (strcasecmp(row->name, charset) == 0) {
        codePage_ = row;
        break;
      }
    }
  }

  std::string encode(Character character) const {
    if (!codePage_) {
      char buffer[UTF8_SIZE];
      size_t length = encodeUtf8Character(static_cast<unsigned long>(character), buffer);
      if (!length) return "?";
      return std::string(buffer, length);
    }

    // The lowest of several bytes for one character is the one used.
    for (unsigned byte = 0; byte < 0x100; byte += 1) {
      if (codePage_->unicode[byte] == static_cast<unsigned long>(character) && (byte || !character)) {
        return std::string(1, static_cast<char>(byte));
      }
    }
    return "?";
  }

 private:
  const CodePageRow *codePage_ = nullptr;
};

// A terminal takes its input a byte at a time, so each byte is written on
// its own; the first failure stops the rest.
class TerminalWriter {
 public:
  explicit TerminalWriter(SerialDevice *device) : device_(device) {}

  void write(const std::string &bytes) {
    for (char byte : bytes) {
      if (!ok_) return;
      if (writeSerialData(device_, &byte, 1) != 1) {
        logPrintf(LOG_WARNING, "terminal write failed: %s", std::strerror(errno));
        ok_ = false;
      }
    }
  }

 private:
  SerialDevice *device_;
  bool ok_ = true;
};

constexpr char CRLF[] = "\r\n";
constexpr char CR[] = "\r";

int openDisplay(BrailleDisplay *display, char **parameters, const char *device) {
  if (!isSerialDeviceIdentifier(&device)) {
    logUnsupportedDevice(device);
    return 0;
  }

  unsigned baud = DEFAULT_BAUD;
  int lines = DEFAULT_LINES;
  int columns = DEFAULT_COLUMNS;
  validateSerialBaud(&baud, "TTY baud", parameters[PARM_BAUD], nullptr);
  readIntegerParameter(&lines, parameters[PARM_LINES], MINIMUM_LINES, MAXIMUM_LINES, "invalid line count");
  readIntegerParameter(&columns, parameters[PARM_COLUMNS], MINIMUM_COLUMNS, MAXIMUM_COLUMNS, "invalid column count");

  auto *data = new (std::nothrow) DriverData{};
  if (!data) {
    logOutOfMemory();
    return 0;
  }
  data->locale = parameters[PARM_LOCALE];

  data->serialDevice = openSerialDevice(device);
  if (data->serialDevice) {
    if (restartSerialDevice(data->serialDevice, baud)) {
      display->privateData = data;
      display->textWidth = columns;
      display->textHeight = lines;
      logPrintf(LOG_INFO, "TTY: type=%s baud=%u size=%dx%d", terminalType, baud, columns, lines);
      return 1;
    }
    closeSerialDevice(data->serialDevice);
  }

  delete data;
  return 0;
}

void closeDisplay(BrailleDisplay *display) {
  DriverData *data = driverData(display);
  if (!data) return;
  closeSerialDevice(data->serialDevice);
  delete data;
  display->privateData = nullptr;
}

int showCells(BrailleDisplay *display, const Character *text) {
  DriverData *data = driverData(display);
  const unsigned columns = display->textWidth;
  const unsigned lines = display->textHeight;

  const bool cellsChanged = storeCellsIfChanged(data->cells, display->cellBuffer, size_t(columns) * lines, nullptr,
                                                nullptr, &data->forceWrite);
  if (!cellsChanged && display->cursor == data->cursor) return 1;
  data->cursor = display->cursor;

  CharacterLocale locale(data->locale);
  const CharacterEncoder encoder(locale.switched());
  TerminalWriter terminal(data->serialDevice);

  // A caller without text gets blanks rather than a crash.
  auto characterAt = [text](size_t index) -> Character { return text ? text[index] : Character(' '); };

  terminal.write(CRLF);
  for (unsigned line = 0; line < lines; line += 1) {
    if (line) terminal.write(CRLF);
    for (unsigned column = 0; column < columns; column += 1) {
      terminal.write(encoder.encode(characterAt(size_t(line) * columns + column)));
    }
  }

  const int cursor = data->cursor;
  if (lines == 1 && cursor >= 0 && cursor < int(columns)) {
    // Writing the line again up to the cursor leaves the terminal's own
    // cursor where the display's is.
    terminal.write(CR);
    for (int column = 0; column < cursor; column += 1) terminal.write(encoder.encode(characterAt(column)));
  } else {
    terminal.write(CRLF);
  }

  return 1;
}

// The next typed character: a byte, or a whole UTF-8 sequence as the
// character it encodes. -1 when there is none yet, or when the read failed
// (then readFailed is set).
int readKey(DriverData *data) {
  while (true) {
    unsigned char bytes[UTF8_SIZE];
    const ssize_t count = readSerialData(data->serialDevice, bytes, 1, 0, 0);
    if (count != 1) {
      if (count < 0 && errno != EAGAIN) data->readFailed = true;
      return -1;
    }

    const unsigned length = utf8SequenceLength(bytes[0]);
    if (length == 1) return bytes[0];
    if (!length) {
      logIgnoredByte(bytes[0]);
      continue;
    }

    size_t offset = 1;
    if (!readSerialChunk(data->serialDevice, bytes, &offset, length, CONTINUATION_TIMEOUT, CONTINUATION_TIMEOUT)) {
      if (errno != EAGAIN) {
        data->readFailed = true;
        return -1;
      }
      logPartialPacket(bytes, offset);
      continue;
    }

    const char *next = reinterpret_cast<const char *>(bytes);
    int remaining = static_cast<int>(length);
    const int character = decodeUtf8Character(&next, &remaining);
    if (character < 0) {
      logCorruptPacket(bytes, length);
      continue;
    }
    return character;
  }
}

int nextRawKey(BrailleDisplay *display, int context) {
  const int key = readKey(driverData(display));
  if (key != -1) logPrintf(LOG_DEBUG, "key %d", key);
  return key;
}

int commandForKey(BrailleDisplay *display, int context, int key) {
  if (key == -1) return NO_COMMAND;
  if (key >= 0 && key < 0x100) return CMD_PASSCHAR + key;
  if (key >= 0 && key <= MAXIMUM_CHARACTER_KEY) {
    // The character's high byte rides above the command's flags.
    const auto high = static_cast<uint32_t>(key >> 8) << COMMAND_HIGH_BYTE_SHIFT;
    return static_cast<int>(static_cast<uint32_t>(CMD_PASSCHAR + (key & 0xFF)) | high);
  }
  logPrintf(LOG_WARNING, "Unknown key: %d", key);
  return 0;
}

int nextCommand(BrailleDisplay *display, int context) {
  DriverData *data = driverData(display);
  const int command = commandForKey(display, context, nextRawKey(display, context));
  if (command != NO_COMMAND) {
    logPrintf(LOG_DEBUG, "cmd %04X", static_cast<unsigned>(command));
    return command;
  }

  // A lost line: the caller opens the display again.
  if (data->readFailed) {
    data->readFailed = false;
    return CMD_RESTARTBRL;
  }
  return NO_COMMAND;
}

}  // namespace

BRAILLE_DRIVER_EXPORT const BrailleDriverRecord BRAILLE_DRIVER_SYMBOL(driver) = {
    .definition =
        {
            .name = "TTY",
            .code = BRAILLE_DRIVER_CODE,
            .comment = "terminfo",
            .version = "0.2 (August, 2004)",
            .developers = "",
            .date = __DATE__,
            .time = __TIME__,
        },
    .parameters = parameterNames,
    .statusFields = nullptr,
    .openDisplay = openDisplay,
    .closeDisplay = closeDisplay,
    .nextCommand = nextCommand,
    .showCells = showCells,
    .showStatusCells = nullptr,
    .receivePacket = nullptr,
    .sendPacket = nullptr,
    .resetDisplay = nullptr,
    .nextRawKey = nextRawKey,
    .commandForKey = commandForKey,
};

BRAILLE_DRIVER_EXPORT const char BRAILLE_DRIVER_SYMBOL(version)[] = BRAILLE_DRIVER_INTERFACE_VERSION;
