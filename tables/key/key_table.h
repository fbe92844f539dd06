#pragma once
// Key tables: the compiled form of a ".ktb" source, which binds the keys of a
// keyboard or a braille display to commands, and the key-name lists that
// such a source is compiled against.
#include <cstddef>
#include <cstdint>
#include "core/owned.h"

#include "core/character.h"
#include "tables/commands/command_table.h"

struct RequestHandle;

// A key: its group and its number within the group.
struct KeyValue {
  uint8_t group;
  uint8_t number;
};

// As a number: any key of the group (the key pressed supplies the number).
constexpr uint8_t KEY_NUMBER_ANY = 255;

// By group, then by number, as unsigned bytes.
int compareKeyValues(const KeyValue *first, const KeyValue *second);

struct KeyNameEntry {
  const char *name;  // UTF-8; null ends an array
  uint8_t group;
  uint8_t number;
};

// A key-name list: a null-ended array of pointers to null-ended arrays.
using KeyNameList = const KeyNameEntry *const *;

// What a driver offers per model family.
struct ModelKeyTable {
  const char *bindingsName;
  KeyNameList keyNames;
};

// A braille-keyboard function: dot bits in the argument byte, the keyboard
// modifiers as command flags, "space" as COMMAND_FLAG_SPACE.
struct KeyboardFunction {
  const char *name;
  uint32_t bits;
};

// The 15 functions in table order.
extern const KeyboardFunction keyboardFunctionTable[];
constexpr unsigned keyboardFunctionCount = 15;

// The function of that name (any case), or null.
const KeyboardFunction *findKeyboardFunction(const Character *name, unsigned length);

struct BoundCommand {
  const CommandRow *entry;  // null only in a placeholder
  int value;                // the code with its argument and modifier flags
};

constexpr unsigned MAX_MODIFIERS_PER_COMBINATION = 10;

enum KeyCombinationFlag : uint8_t {
  KCF_IMMEDIATE_KEY = 0x01,
};

struct KeyCombination {
  uint8_t flags;
  uint8_t anyKeyCount;  // modifiers and immediate key that are KEY_NUMBER_ANY keys
  uint8_t modifierCount;
  uint8_t modifierPositions[MAX_MODIFIERS_PER_COMBINATION];  // i-th as written -> index in modifierKeys
  KeyValue modifierKeys[MAX_MODIFIERS_PER_COMBINATION];      // sorted by key value
  KeyValue immediateKey;
};

// Immediate-key combinations first (by immediate key), then by modifier
// count, then by the modifier keys in order: the order of sortedKeyBindings.
int compareKeyCombinations(const KeyCombination *first, const KeyCombination *second);

enum KeyBindingFlag : uint8_t {
  KBF_HIDDEN = 0x01,
};

struct KeyBinding {
  BoundCommand primaryCommand;
  BoundCommand secondaryCommand;  // the long-press command
  KeyCombination keyCombination;
  uint8_t flags;
};

enum HotKeyFlag : uint8_t {
  HKF_HIDDEN = 0x01,
};

struct HotKey {
  KeyValue keyValue;
  BoundCommand pressCommand;
  BoundCommand releaseCommand;
  uint8_t flags;
};

struct MappedKey {
  KeyValue keyValue;
  const KeyboardFunction *keyboardFunction;
};

enum KeyContextNumber : uint8_t {
  KEY_CONTEXT_MENU = 0,
  KEY_CONTEXT_UNNAMED = 1,
  KEY_CONTEXT_DEFAULT = 2,
  KEY_CONTEXT_FIRST_ADDED = 3,
};

constexpr unsigned KEY_CONTEXT_LIMIT = 256;

enum KeyContextFlag : uint8_t {
  KCX_SPECIAL = 0x01,     // built in, not "default": never audited, never a CONTEXT target
  KCX_DEFINED = 0x02,     // named by a "context" directive, or built in
  KCX_REFERENCED = 0x04,  // target of a CONTEXT command, or built in
};

struct KeyContext {
  Character *name;   // own copy, null when not given
  Character *title;  // own copy, null when not given
  uint8_t flags;

  KeyBinding *keyBindings;  // as written, compiler placeholders appended
  unsigned keyBindingsSize;
  unsigned keyBindingCount;
  KeyBinding **sortedKeyBindings;  // by key combination

  HotKey *hotKeys;
  unsigned hotKeyCount;
  HotKey **sortedHotKeys;  // by key value

  MappedKey *mappedKeys;
  unsigned mappedKeyCount;
  MappedKey **sortedMappedKeys;  // by key value

  uint32_t superimposedBits;
};

// A context is temporary when it was added by the table and has no title.
bool isTemporaryKeyContext(const KeyContext *context, unsigned number);

struct KeyTable {
  Character *title;

  Character **notes;
  unsigned notesSize;
  unsigned noteCount;

  // Every entry of the key-name list, sorted by key value (ties in list
  // order) once the table is built.
  const KeyNameEntry **keyNames;
  unsigned keyNameCount;

  KeyContext *contexts;  // indexed by context number
  unsigned contextCount;

  uint8_t persistentContext;
  uint8_t nextContext;
  uint8_t currentContext;

  KeyValue *pressedKeys;  // sorted by key value
  unsigned pressedKeysSize;
  unsigned pressedKeyCount;

  // Long-press state, used when key events are applied.
  int releaseCommand;
  RequestHandle *longPressAlarm;
  int longPressCommand;
  bool longPressRepeat;
  const char *longPressAction;
  uint8_t longPressContext;
  KeyValue longPressKey;

  const char *logLabel;
  const unsigned char *logKeyEventsFlag;
  const unsigned char *keyboardEnabledFlag;
};

// Compiles a ".ktb" file against a key-name list; null on failure. Problems
// in the source are logged as data-file warnings and the lines dropped.
KeyTable *buildKeyTable(const char *path, KeyNameList keyNames);
void freeKeyTable(KeyTable *table);

using OwnedKeyTable = Owned<KeyTable, freeKeyTable>;

void resetKeyTable(KeyTable *table);

void setKeyTableLogLabel(KeyTable *table, const char *label);
void setKeyTableLogKeyEventsFlag(KeyTable *table, const unsigned char *flag);
void setKeyTableKeyboardEnabledFlag(KeyTable *table, const unsigned char *flag);

// Allocated paths (null when memory runs out).
char *ensureKeyTableExtension(const char *name);
char *makeKeyTablePath(const char *directory, const char *name);
char *makeKeyboardKeyTablePath(const char *tablesDirectory, const char *keyboardType);
char *makeInputKeyTablePath(const char *tablesDirectory, const char *driverCode, const char *bindingsName);

// The key names of keyboards: one array.
KeyNameList keyboardKeyNameTables();

// Called for every entry of a key-name list, and with null before every
// array but the first; returning false stops the walk.
using KeyNameVisitor = bool (*)(const KeyNameEntry *entry, void *data);
bool visitKeyNames(KeyNameList keyNames, KeyNameVisitor visitor, void *data);
