#pragma once
// Compiling key tables in tests: from a fixture file or from source text
// written into a scratch directory, with the warnings the compiler logged.
#include <memory>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "tables/key/key_table.h"
#include "tests/support/compiled_table.h"
#include "tests/support/scratch.h"

// Its messages have the directory of the source removed from every path,
// so that lines read "name.ktb[3]: message".
using CompiledKeyTable = CompiledTable<OwnedKeyTable>;

inline std::string removeAll(std::string text, const std::string &part) {
  for (size_t at; !part.empty() && (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
  return text;
}

inline CompiledKeyTable compileKeyTableFile(const std::string &path, KeyNameList keyNames = keyboardKeyNameTables()) {
  CompiledKeyTable result =
      compileCapturingStderr<OwnedKeyTable>([&] { return buildKeyTable(path.c_str(), keyNames); });
  result.messages = removeAll(result.messages, path.substr(0, path.rfind('/') + 1));
  return result;
}

inline CompiledKeyTable compileKeyTableSource(const ScratchDirectory &scratch, const std::string &source,
                                              const std::string &name = "t.ktb",
                                              KeyNameList keyNames = keyboardKeyNameTables()) {
  return compileKeyTableFile(scratch.write(name, source), keyNames);
}

inline std::string keyFixturePath(const std::string &name) {
  return std::string(VORNIX_SOURCE_DIR) + "/tests/tables/key/fixtures/" + name;
}

inline const KeyContext &contextOf(const KeyTable *table, unsigned number) { return table->contexts[number]; }

inline bool isPlaceholder(const KeyBinding &binding) { return binding.primaryCommand.value == -1; }

// The bindings of a context as written, placeholders left out.
inline std::vector<const KeyBinding *> writtenBindings(const KeyContext &context) {
  std::vector<const KeyBinding *> bindings;
  for (unsigned index = 0; index < context.keyBindingCount; ++index) {
    if (!isPlaceholder(context.keyBindings[index])) bindings.push_back(&context.keyBindings[index]);
  }
  return bindings;
}

inline std::vector<const KeyBinding *> placeholderBindings(const KeyContext &context) {
  std::vector<const KeyBinding *> bindings;
  for (unsigned index = 0; index < context.keyBindingCount; ++index) {
    if (isPlaceholder(context.keyBindings[index])) bindings.push_back(&context.keyBindings[index]);
  }
  return bindings;
}

// The first name the table has for the key, else "Group.N" from its any-key
// entry, else "?".
inline std::string keyNameOf(const KeyTable *table, KeyValue key) {
  for (unsigned index = 0; index < table->keyNameCount; ++index) {
    const KeyNameEntry *entry = table->keyNames[index];
    if (entry->group == key.group && entry->number == key.number) return entry->name;
  }
  for (unsigned index = 0; index < table->keyNameCount; ++index) {
    const KeyNameEntry *entry = table->keyNames[index];
    if (entry->group == key.group && entry->number == KEY_NUMBER_ANY) {
      return std::string(entry->name) + "." + std::to_string(key.number + 1);
    }
  }
  return "?";
}

// Modifiers as written, then "!" and the immediate key.
inline std::string describeCombination(const KeyTable *table, const KeyCombination &combination) {
  std::string text;
  for (unsigned index = 0; index < combination.modifierCount; ++index) {
    if (!text.empty()) text += "+";
    text += keyNameOf(table, combination.modifierKeys[combination.modifierPositions[index]]);
  }
  if (combination.flags & KCF_IMMEDIATE_KEY) {
    if (!text.empty()) text += "+";
    text += "!" + keyNameOf(table, combination.immediateKey);
  }
  return text;
}

inline std::string narrow(const Character *text) {
  if (!text) return "(null)";
  return utf8FromCharacters(text, std::wcslen(text));
}
