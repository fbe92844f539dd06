// vornix-ktb: compiles one key table, for a keyboard (kbd-<type>) or for one
// model family of a braille display (brl-<driver>-<bindings>), and checks it
// or lists it: its key names, a help screen or a reStructuredText document.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/log.h"
#include "core/owned.h"
#include "core/path.h"
#include "core/program.h"
#include "core/shared_object.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "drivers/braille/driver_loader.h"
#include "programs/key_table_tool_options.h"
#include "tables/commands/host_services.h"
#include "tables/key/key_table.h"
#include "tables/key/key_table_listing.h"

namespace {

// Turns one operand into a key table descriptor, then checks or lists the table it names. The name
// is split at its dashes; the first part picks the keyboard or the braille parser, and the parser
// takes the parts after it through a shared index and fills in the key names and the path. main
// then lists the key names alone, or has the table compiled and written out line by line through
// writeStandardLine. The descriptor has to outlive the listing, because the key names of a braille
// table are memory of the loaded driver module.
struct KeyTableDescriptor {
  // The key names of a braille key table live in the driver module, which is
  // therefore closed last.
  OwnedSharedObject driverObject;
  // Borrowed: nothing here frees it.
  KeyNameList keyNameTables = nullptr;
  OwnedText path;
};

// A component that is there but empty names nothing.
const char *nextComponent(char **components, int count, int *index) {
  // The index stays put when the component is missing or empty, so it counts the components really
  // taken; fillKeyTableDescriptor compares it with the total afterwards.
  if (*index >= count || !*components[*index]) return nullptr;
  return components[(*index)++];
}

bool parseKeyboardName(KeyTableDescriptor *descriptor, char **components, int count, int *index) {
  const char *type = nextComponent(components, count, index);
  if (!type) {
    logPrintf(LOG_ERR, "missing keyboard type");
    return false;
  }

  descriptor->keyNameTables = keyboardKeyNameTables();
  descriptor->path.reset(makeKeyboardKeyTablePath(keyTableToolOptions.tablesDirectory, type));
  return descriptor->path != nullptr;
}

// Each step needs the one before: the driver code opens the module, the symbol built from the code
// finds the module's model list, and the device type picks a row. "brl-ht-bs" opens driver "ht",
// looks up "brl_ktb_ht" and wants the model whose bindingsName is "bs".
bool parseBrailleName(KeyTableDescriptor *descriptor, char **components, int count, int *index) {
  const char *code = nextComponent(components, count, index);
  if (!code) {
    logPrintf(LOG_ERR, "missing braille driver code");
    return false;
  }

  void *driverObject = nullptr;
  const bool opened = openBrailleDriver(code, &driverObject, keyTableToolOptions.driversDirectory) != nullptr;
  // Taken over before the result is tested, so a handle that was set is owned on the failure path
  // too.
  descriptor->driverObject.reset(driverObject);
  if (!opened) return false;

  // Without a module (the null driver) there is nothing to look in; a null
  // handle would make the loader search the whole program.
  if (!driverObject) {
    logPrintf(LOG_ERR, "braille driver has no key tables: %s", code);
    return false;
  }

  const std::string symbol = std::string("brl_ktb_") + code;
  void *address = nullptr;
  if (!lookupSharedSymbol(driverObject, symbol.c_str(), &address)) return false;

  const char *device = nextComponent(components, count, index);
  if (!device) {
    logPrintf(LOG_ERR, "missing braille device type");
    return false;
  }

  // The symbol is an array of pointers ended by a null one. The first match wins: when models
  // share a bindings name, the key names come from the earliest.
  for (const ModelKeyTable *const *model = static_cast<const ModelKeyTable *const *>(address); model && *model;
       model += 1) {
    if (std::strcmp((*model)->bindingsName, device) == 0) {
      descriptor->keyNameTables = (*model)->keyNames;
      descriptor->path.reset(makeInputKeyTablePath(keyTableToolOptions.tablesDirectory, code, device));
      return descriptor->path != nullptr;
    }
  }

  logPrintf(LOG_ERR, "unknown braille device type: %s-%s", code, device);
  return false;
}

bool fillKeyTableDescriptor(KeyTableDescriptor *descriptor, const char *name) {
  int count = 0;
  OwnedStringArray components(splitText(name, '-', &count));
  if (!components) return false;

  // The first component is read below, so an empty list has to be turned away here.
  if (!count) {
    logPrintf(LOG_ERR, "missing key table type");
    return false;
  }

  // Component 0 is the type, so the parsers start at 1. "brl-ht-bs" has a count of 3 and ends with
  // index 3; "kbd-a-b" ends with index 2 of 3 and is refused below.
  int index = 1;
  const char *type = components.get()[0];
  if (std::strcmp(type, "kbd") == 0) {
    if (!parseKeyboardName(descriptor, components.get(), count, &index)) return false;
  } else if (std::strcmp(type, "brl") == 0) {
    if (!parseBrailleName(descriptor, components.get(), count, &index)) return false;
  } else {
    logPrintf(LOG_ERR, "unknown key table type: %s", type);
    return false;
  }

  if (index < count) {
    logPrintf(LOG_ERR, "too many key table name components");
    return false;
  }

  return true;
}

bool parseKeyTableName(KeyTableDescriptor *descriptor, const char *name) {
  if (fillKeyTableDescriptor(descriptor, name)) return true;

  // A name with too many components fails only after its parser has filled these in, so they are
  // cleared again. The driver module stays open until the descriptor is destroyed.
  descriptor->keyNameTables = nullptr;
  descriptor->path.reset();
  return false;
}

// "brl-ht-bs.ktb" and "/any/where/brl-ht-bs" both name "brl-ht-bs"; only the
// last '.' is cut.
std::string keyTableName(const char *operand) {
  std::string name = fileNameOfPath(operand);
  // "a.b.ktb" becomes "a.b"; a name without a dot is kept whole.
  if (size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  return name;
}

// Set at the first failure, so that it is logged once however many later lines, or the final
// flush, fail too.
bool standardOutputFailed;

int writeStandardLine(const Character *line, void *data) {
  std::string text = utf8FromCharacters(line, std::wcslen(line));
  text += '\n';

  // A short write fails the line, and so does an error left from an earlier one, as the stream's
  // error flag stays set.
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && !std::ferror(stdout)) return 1;

  if (!standardOutputFailed) {
    standardOutputFailed = true;
    logErrnoFailure("standard output");
  }
  return 0;
}

// Output is buffered: a failure may show only when the rest goes out.
bool finishStandardOutput() {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  if (!standardOutputFailed) {
    standardOutputFailed = true;
    logErrnoFailure("standard output");
  }
  return false;
}

// Compiling is the check itself: with neither listing option set, a table that builds gives
// success and no output.
int listKeyTable(const KeyTableDescriptor &descriptor) {
  OwnedKeyTable table(buildKeyTable(descriptor.path.get(), descriptor.keyNameTables));
  if (!table) return PROGRAM_STATUS_FAILURE;

  int status = PROGRAM_STATUS_SUCCESS;
  // The two listings are independent: with both options the help screen comes first, and its
  // failure does not keep the other from being written.
  if (keyTableToolOptions.listHelpScreen) {
    if (!writeKeyTableListing(table.get(), nullptr, writeStandardLine, nullptr)) status = PROGRAM_STATUS_FAILURE;
  }

  if (keyTableToolOptions.listRestructuredText) {
    RestructuredTextState state = {.writeLine = writeStandardLine, .data = nullptr};
    if (!writeKeyTableListing(table.get(), &restructuredTextListMethods, writeRestructuredTextLine, &state)) {
      status = PROGRAM_STATUS_FAILURE;
    }
  }

  return status;
}

}  // namespace

// Host services: this tool shows no screen and drives no display.
int currentScreenContext() { return KEY_CONTEXT_DEFAULT; }

int showMessage(const char *label, const char *text, int options) { return 1; }

int main(int argc, char *argv[]) {
  // Afterwards argc and argv cover the operands alone: argv[0] is the key table name, not the
  // program.
  ProgramStatus options = handleProgramOptions(&keyTableToolDescriptor, &argc, &argv);
  if (options == PROGRAM_STATUS_HELP_SHOWN) return PROGRAM_STATUS_SUCCESS;
  if (options != PROGRAM_STATUS_SUCCESS) return options;

  if (argc < 1) {
    logPrintf(LOG_ERR, "missing key table name");
    return PROGRAM_STATUS_USAGE_ERROR;
  }

  int status = PROGRAM_STATUS_SUCCESS;
  KeyTableDescriptor descriptor;
  if (!parseKeyTableName(&descriptor, keyTableName(argv[0]).c_str())) {
    status = PROGRAM_STATUS_FAILURE;
  } else {
    // Key names come from the descriptor, so the table is not compiled for this listing.
    if (keyTableToolOptions.listKeyNames) {
      if (!writeKeyNameListing(descriptor.keyNameTables, writeStandardLine, nullptr)) status = PROGRAM_STATUS_FAILURE;
    } else {
      status = listKeyTable(descriptor);
    }

    // Runs after a failed listing too, and can only turn the status into a failure, never back
    // into success.
    if (!finishStandardOutput()) status = PROGRAM_STATUS_FAILURE;
  }
  return status;
}
