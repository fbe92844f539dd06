// The command line in its three syntaxes: short letters with GNU-style long
// words, '+' resets, and the slash syntax ("/T:dir /k").
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "core/options/option_processing.h"
#include "core/strings.h"

namespace {

constexpr unsigned usageLineWidth = 79;

class CommandLine {
 public:
  CommandLine(OptionProcessing *processing, int argc, char **argv)
      : processing_(*processing), argc_(argc), argv_(argv) {
    for (unsigned index = 0; index < processing_.optionCount; index += 1) {
      const OptionRow *row = &processing_.optionTable[index];
      if (!rows_[row->letter]) rows_[row->letter] = row;
    }

    // The letters a plain scan accepts, in the form a getopt specification
    // has: '+' (no permutation), each letter, ':' behind those with a value.
    specification_ = "+";
    for (unsigned index = 0; index < processing_.optionCount; index += 1) {
      const OptionRow *row = &processing_.optionTable[index];
      specification_ += static_cast<char>(row->letter);
      if (row->argumentName) specification_ += ':';
    }
  }

  // Returns the index of the first operand.
  int scan() {
    int index = argc_ > 0 ? 1 : 0;
    if (index < argc_ && isSlashShaped(argv_[index])) return scanSlashSyntax(index);
    return scanStandardSyntax(index);
  }

  bool helpWanted() const { return help_ || fullHelp_; }
  bool fullHelpWanted() const { return fullHelp_; }

 private:
  static bool isSlashShaped(const char *argument) {
    if (argument[0] != '/') return false;
    for (const char *character = argument + 1; *character && *character != ':'; character += 1) {
      if (*character == '/') return false;
    }
    return true;
  }

  // Whether the letter is in the option string, and whether it takes a value.
  bool lookUpLetter(unsigned char letter, bool *takesValue) const {
    if (letter == '+' || letter == ':' || letter == 0) return false;
    std::string::size_type position = specification_.find(static_cast<char>(letter), 1);
    if (position == std::string::npos) return false;
    *takesValue = position + 1 < specification_.size() && specification_[position + 1] == ':';
    return true;
  }

  void reportLetter(const char *problem, char prefix, unsigned char letter) {
    if (letter) {
      logPrintf(LOG_ERR, "%s: %c%c", problem, prefix, letter);
    } else {
      logPrintf(LOG_ERR, "%s: %c", problem, prefix);
    }
    processing_.syntaxError = true;
  }

  void reportWord(const char *problem, const char *word, size_t length) {
    logPrintf(LOG_ERR, "%s: --%.*s", problem, static_cast<int>(length), word);
    processing_.syntaxError = true;
  }

  // A letter that was given, with its value when its row takes one.
  void applyLetter(unsigned char letter, const char *value) {
    if (letter == 'h') {
      help_ = true;
      return;
    }
    if (letter == 'H') {
      fullHelp_ = true;
      return;
    }

    const OptionRow *row = rows_[letter];
    if (row->argumentName) {
      if (!*value) {
        // An empty value hands the option to the later sources.
        processing_.settled[letter] = 0;
        return;
      }
      if (row->setting) {
        char **setting = static_cast<char **>(row->setting);
        if (row->flags & OPTION_ACCUMULATE) {
          extendStringSetting(setting, value, 0);
        } else {
          replaceStringSetting(setting, value);
        }
      }
    } else if (row->setting) {
      int *flag = static_cast<int *>(row->setting);
      if (row->flags & OPTION_ACCUMULATE) {
        *flag += 1;
      } else {
        *flag = 1;
      }
    }
    processing_.settled[letter] = 1;
  }

  void resetLetter(unsigned char letter) {
    *static_cast<int *>(rows_[letter]->setting) = 0;
    processing_.settled[letter] = 1;
  }

  bool isResettable(unsigned char letter) const {
    const OptionRow *row = rows_[letter];
    return row && !row->argumentName && row->setting;
  }

  int scanStandardSyntax(int index) {
    while (index < argc_) {
      const char *argument = argv_[index];

      if (argument[0] == '+') {
        index += 1;
        for (const char *letter = argument + 1; *letter; letter += 1) {
          unsigned char character = static_cast<unsigned char>(*letter);
          if (isResettable(character)) {
            resetLetter(character);
          } else {
            reportLetter("unknown option", '+', character);
          }
        }
        continue;
      }

      if (argument[0] != '-' || !argument[1]) break;

      if (argument[1] == '-') {
        index += 1;
        if (!argument[2]) break;
        index = scanLongOption(argument + 2, index);
        continue;
      }

      index = scanLetters(argument + 1, index + 1);
    }
    return index;
  }

  // One argument of letters; the index is that of the argument after it.
  int scanLetters(const char *letters, int index) {
    while (*letters) {
      unsigned char letter = static_cast<unsigned char>(*letters++);
      bool takesValue;

      if (!lookUpLetter(letter, &takesValue)) {
        reportLetter("unknown option", '-', letter);
        continue;
      }

      if (!takesValue) {
        applyLetter(letter, nullptr);
        continue;
      }

      if (*letters) {
        applyLetter(letter, letters);
      } else if (index < argc_) {
        applyLetter(letter, argv_[index++]);
      } else {
        reportLetter("missing operand", '-', letter);
      }
      break;
    }
    return index;
  }

  // A long word: an exact match, else the one word it begins.
  int scanLongOption(const char *text, int index) {
    const char *equals = strchr(text, '=');
    size_t length = equals ? static_cast<size_t>(equals - text) : strlen(text);

    const OptionRow *found = nullptr;
    unsigned candidates = 0;
    // As with getopt_long, "--=value" begins every word.
    for (unsigned row = 0; row < processing_.optionCount; row += 1) {
      const OptionRow *candidate = &processing_.optionTable[row];
      if (!candidate->word || strncmp(candidate->word, text, length) != 0) continue;
      if (!candidate->word[length]) {
        found = candidate;
        candidates = 1;
        break;
      }
      if (!found) found = candidate;
      candidates += 1;
    }

    if (!candidates) {
      reportWord("unknown option", text, length);
    } else if (candidates > 1) {
      reportWord("ambiguous option", text, length);
    } else if (!found->argumentName) {
      if (equals) {
        reportWord("unknown option", text, length);
      } else {
        applyLetter(found->letter, nullptr);
      }
    } else if (equals) {
      applyLetter(found->letter, equals + 1);
    } else if (index < argc_) {
      applyLetter(found->letter, argv_[index++]);
    } else {
      reportWord("missing operand", text, length);
    }
    return index;
  }

  const OptionRow *findSlashName(const char *name, size_t length) const {
    if (length == 1) return rows_[static_cast<unsigned char>(name[0])];
    for (unsigned index = 0; index < processing_.optionCount; index += 1) {
      const OptionRow *row = &processing_.optionTable[index];
      if (row->word && strlen(row->word) == length && strncasecmp(row->word, name, length) == 0) return row;
    }
    return nullptr;
  }

  int scanSlashSyntax(int index) {
    while (index < argc_ && isSlashShaped(argv_[index])) {
      const char *name = argv_[index++] + 1;
      const char *colon = strchr(name, ':');
      size_t length = colon ? static_cast<size_t>(colon - name) : strlen(name);
      const char *value = colon ? colon + 1 : nullptr;

      const OptionRow *row = findSlashName(name, length);
      if (!row) {
        // A long name is not repeated in the message; a letter is.
        reportLetter("unknown option", '/', length == 1 ? static_cast<unsigned char>(name[0]) : 0);
        continue;
      }

      unsigned char letter = row->letter;
      if (row->argumentName) {
        if (value) {
          applyLetter(letter, value);
        } else {
          reportLetter("missing operand", '/', letter);
        }
      } else if (!value) {
        applyLetter(letter, nullptr);
      } else if (!row->setting) {
        reportLetter("unknown option", '/', letter);
      } else if (strcasecmp(value, "on") == 0) {
        applyLetter(letter, nullptr);
      } else if (strcasecmp(value, "off") == 0) {
        resetLetter(letter);
      } else {
        reportLetter("unknown option", '/', letter);
      }
    }
    return index;
  }

  OptionProcessing &processing_;
  int argc_;
  char **argv_;
  const OptionRow *rows_[0x100] = {};
  std::string specification_;
  bool help_ = false;
  bool fullHelp_ = false;
};

}  // namespace

void processCommandLine(OptionProcessing *processing, int *argc, char ***argv, const char *operandsSummary) {
  // Settings start afresh; they own their text.
  clearOptionSettings(processing->optionTable, processing->optionCount);

  CommandLine commandLine(processing, *argc, *argv);
  int first = commandLine.scan();
  *argv += first;
  *argc -= first;

  if (commandLine.helpWanted()) {
    printUsage(processing->optionTable, processing->optionCount, stdout, usageLineWidth, operandsSummary,
               commandLine.fullHelpWanted());
    processing->helpShown = true;
  }
}
