// vornix-ktb: compiles one key table, for a keyboard (kbd-<type>) or for one
// model family of a braille display (brl-<driver>-<bindings>), and checks it
// or lists it: its key names, a help screen or a reStructuredText document.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/path.h"
#include "core/log.h"
#include "core/options/options.h"
#include "core/owned.h"
#include "core/program.h"
#include "core/shared_object.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "drivers/braille/driver_loader.h"
#include "tables/commands/host_services.h"
#include "tables/key/key_table.h"
#include "tables/key/key_table_listing.h"

namespace {

int listKeyNames;
int listHelpScreen;
int listRestructuredText;
char *driversDirectory;
char *tablesDirectory;

const OptionRow optionTable[] = {
    {.word = "keys",
     .argumentName = nullptr,
     .description = "List key names.",
     .defaultText = nullptr,
     .adjuster = nullptr,
     .letter = 'k',
     .bootPosition = 0,
     .flags = OPTION_CONFIGURABLE | OPTION_ENVIRONMENT,
     .setting = &listKeyNames,
     .strings = {}},
    {.word = "list",
     .argumentName = nullptr,
     .description = "List key table in help screen format.",
     .defaultText = nullptr,
     .adjuster = nullptr,
     .letter = 'l',
     .bootPosition = 0,
     .flags = OPTION_CONFIGURABLE | OPTION_ENVIRONMENT,
     .setting = &listHelpScreen,
     .strings = {}},
    {.word = "reStructuredText",
     .argumentName = nullptr,
     .description = "List key table in reStructuredText format.",
     .defaultText = nullptr,
     .adjuster = nullptr,
     .letter = 'r',
     .bootPosition = 0,
     .flags = OPTION_CONFIGURABLE | OPTION_ENVIRONMENT,
     .setting = &listRestructuredText,
     .strings = {}},
    {.word = "drivers-directory",
     .argumentName = "directory",
     .description = "Path to directory for loading drivers.",
     .defaultText = "../lib/vornix",
     .adjuster = anchorInstallPath,
     .letter = 'D',
     .bootPosition = 0,
     .flags = OPTION_FULL_HELP_ONLY | OPTION_CONFIGURABLE | OPTION_ENVIRONMENT,
     .setting = &driversDirectory,
     .strings = {}},
    {.word = "tables-directory",
     .argumentName = "directory",
     .description = "Path to directory containing tables.",
     .defaultText = "../etc/vornix",
     .adjuster = anchorInstallPath,
     .letter = 'T',
     .bootPosition = 0,
     .flags = OPTION_FULL_HELP_ONLY,
     .setting = &tablesDirectory,
     .strings = {}},
    helpOptionRow,
    fullHelpOptionRow,
};

const ProgramDescriptor programDescriptor = {
    .optionTable = optionTable,
    .optionCount = sizeof(optionTable) / sizeof(optionTable[0]),
    .useBootParameters = nullptr,
    .useEnvironment = nullptr,
    .configurationFile = nullptr,
    .applicationName = "vornix-ktb",
    .operandsSummary = "key-table",
};

// The key names of a braille key table live in the driver module, which is
// therefore closed last.
void *driverObject;

struct KeyTableDescriptor {
  KeyNameList keyNameTables;
  char *path;
};

// A component that is there but empty names nothing.
const char *nextComponent(char **components, int count, int *index) {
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
  descriptor->path = makeKeyboardKeyTablePath(tablesDirectory, type);
  return descriptor->path != nullptr;
}

bool parseBrailleName(KeyTableDescriptor *descriptor, char **components, int count, int *index) {
  const char *code = nextComponent(components, count, index);
  if (!code) {
    logPrintf(LOG_ERR, "missing braille driver code");
    return false;
  }

  if (!openBrailleDriver(code, &driverObject, driversDirectory)) return false;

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

  for (const ModelKeyTable *const *model = static_cast<const ModelKeyTable *const *>(address); model && *model;
       model += 1) {
    if (std::strcmp((*model)->bindingsName, device) == 0) {
      descriptor->keyNameTables = (*model)->keyNames;
      descriptor->path = makeInputKeyTablePath(tablesDirectory, code, device);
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

  if (!count) {
    logPrintf(LOG_ERR, "missing key table type");
    return false;
  }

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
  *descriptor = {.keyNameTables = nullptr, .path = nullptr};
  if (fillKeyTableDescriptor(descriptor, name)) return true;

  std::free(descriptor->path);
  *descriptor = {.keyNameTables = nullptr, .path = nullptr};
  return false;
}

// "brl-ht-bs.ktb" and "/any/where/brl-ht-bs" both name "brl-ht-bs"; only the
// last '.' is cut.
std::string keyTableName(const char *operand) {
  std::string name = fileNameOfPath(operand);
  if (size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  return name;
}

bool standardOutputFailed;

int writeStandardLine(const Character *line, void *data) {
  std::string text;
  char utf8[UTF8_SIZE];
  for (const Character *character = line; *character; character += 1) {
    size_t count = encodeUtf8Character(static_cast<unsigned long>(*character), utf8);
    text.append(utf8, count);
  }
  text += '\n';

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

int listKeyTable(const KeyTableDescriptor &descriptor) {
  OwnedKeyTable table(buildKeyTable(descriptor.path, descriptor.keyNameTables));
  if (!table) return PROGRAM_STATUS_FAILURE;

  int status = PROGRAM_STATUS_SUCCESS;
  if (listHelpScreen) {
    if (!writeKeyTableListing(table.get(), nullptr, writeStandardLine, nullptr)) status = PROGRAM_STATUS_FAILURE;
  }

  if (listRestructuredText) {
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
  ProgramStatus options = handleProgramOptions(&programDescriptor, &argc, &argv);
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
    if (listKeyNames) {
      if (!writeKeyNameListing(descriptor.keyNameTables, writeStandardLine, nullptr)) status = PROGRAM_STATUS_FAILURE;
    } else {
      status = listKeyTable(descriptor);
    }

    if (!finishStandardOutput()) status = PROGRAM_STATUS_FAILURE;
    std::free(descriptor.path);
  }

  if (driverObject) {
    closeSharedObject(driverObject);
    driverObject = nullptr;
  }
  return status;
}
