#pragma once
// The command table: one row per command with its name, description, code
// and row flags; lookup by code, descriptions of codes, and command logging.
#include <cstddef>
#include <cstdint>

#include "tables/commands/command_codes.h"

struct CommandRow {
  const char *name;
  const char *description;
  uint32_t code;
  uint16_t flags;
};

// The 172 rows in table order, ended by a row whose name is null.
extern const CommandRow commandTable[];
constexpr unsigned commandTableCount = 172;

// A modifier word and the bit it sets; tables end with a null word.
struct CommandModifierEntry {
  const char *name;
  int bit;
};

extern const CommandModifierEntry commandModifiersToggle[];
extern const CommandModifierEntry commandModifiersMotion[];
extern const CommandModifierEntry commandModifiersRow[];
extern const CommandModifierEntry commandModifiersVertical[];
extern const CommandModifierEntry commandModifiersInput[];
extern const CommandModifierEntry commandModifiersCharacter[];
extern const CommandModifierEntry commandModifiersBraille[];
extern const CommandModifierEntry commandModifiersKeycode[];

// The twelve listing groups, each with its command codes in listing order.
struct CommandGroupEntry {
  const int *codes;
  unsigned count;
  const char *name;
};

extern const CommandGroupEntry commandGroupTable[];
constexpr unsigned commandGroupCount = 12;

// The row of a code (its argument and modifier flags ignored), or null.
const CommandRow *lookupCommand(int code);

enum CommandDescribeOption {
  COMMAND_DESCRIBE_NAME = 1,
  COMMAND_DESCRIBE_ARGUMENT = 2,
  COMMAND_DESCRIBE_CURSOR = 4,
};

// These write at most size-1 bytes and a 0; the result is the length
// written.
size_t formatCommandDescription(int code, char *buffer, size_t size, int options);
size_t appendModifierNames(char *buffer, size_t size, int code, const CommandModifierEntry *modifiers);
size_t formatCommandCode(char *buffer, size_t size, int code);

void logCommand(int code);
void logTransformedCommand(int oldCode, int newCode);
