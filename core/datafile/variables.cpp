// Data-file variables: one scope per file being read under the global
// scope, the assign and assignDefault directives, and the global variables
// that table compilers set.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/datafile/datafile.h"
#include "core/datafile/directives.h"
#include "core/log.h"
#include "core/queue.h"
#include "core/utf8.h"

// Keeps variables in scopes, each a queue whose queue data points to the parent scope. A lookup
// starts in the file's own scope and follows the parents outwards to the global one, while an
// assignment changes only the file's own scope, so an included file can read its includer's
// variables but not alter them. Names and values are counted arrays without terminators, copied
// when set and released with their variable. Table compilers set values through setGlobalVariable,
// in the scope where each lookup ends.
static void releaseVariable(void *item, void *queueData) {
  auto *variable = static_cast<DataVariable *>(item);
  delete[] variable->name;
  delete[] variable->value;
  delete variable;
}

// The parent is only pointed to, so it must outlive this scope. Null is returned when the queue
// cannot be made.
VariableScope *newVariableScope(VariableScope *parent) {
  Queue *scope = createQueue(releaseVariable, nullptr);
  if (scope) replaceQueueData(scope, parent);
  return scope;
}

void destroyVariableScope(VariableScope *scope) { destroyQueue(scope); }

static Queue *globalVariables = nullptr;

// With no parent, this scope ends the chain that lookupVariable follows.
static Queue *makeGlobalScope(void *data) { return newVariableScope(nullptr); }

VariableScope *getGlobalVariableScope(bool create) {
  return obtainProgramQueue(&globalVariables, "global-data-variables", create, makeGlobalScope, nullptr);
}

namespace {
struct VariableName {
  const Character *characters;
  unsigned length;
};
}  // namespace

static int testVariableName(const void *item, void *data) {
  auto *variable = static_cast<const DataVariable *>(item);
  auto *name = static_cast<const VariableName *>(data);
  // Comparing lengths first keeps memcmp within both arrays. Names must match exactly, unlike
  // directive names, which are compared with case folded.
  return variable->nameLength == name->length &&
         std::memcmp(variable->name, name->characters, name->length * sizeof(Character)) == 0;
}

static DataVariable *findScopeVariable(const VariableScope *scope, const Character *characters, unsigned length) {
  VariableName name = {characters, length};
  return static_cast<DataVariable *>(findQueueItem(scope, testVariableName, &name));
}

// The innermost match wins, so a file's own variable hides one of the same name in an includer or
// the global scope.
const DataVariable *lookupVariable(const DataFile *file, OperandSpan name) {
  for (const VariableScope *scope = file->variables; scope;
       scope = static_cast<const VariableScope *>(getQueueData(scope))) {
    if (const DataVariable *variable = findScopeVariable(scope, name.characters, name.length)) return variable;
  }
  return nullptr;
}

// Sets the variable of that name in the scope, making it when it is new.
static bool setScopeVariable(VariableScope *scope, const Character *name, unsigned nameLength, const Character *value,
                             unsigned valueLength) {
  // The value is copied before anything is changed, so a failed allocation leaves an existing
  // variable as it was. An empty value is kept as null with length 0.
  Character *copy = nullptr;
  if (valueLength) {
    copy = new (std::nothrow) Character[valueLength];
    if (!copy) {
      logOutOfMemory();
      return false;
    }
    std::memcpy(copy, value, valueLength * sizeof(Character));
  }

  DataVariable *variable = findScopeVariable(scope, name, nameLength);
  if (!variable) {
    variable = new (std::nothrow) DataVariable{};
    Character *nameCopy = new (std::nothrow) Character[nameLength ? nameLength : 1];
    // Both allocations are tested together; deleting whichever is null does nothing.
    if (!variable || !nameCopy) {
      logOutOfMemory();
      delete variable;
      delete[] nameCopy;
      delete[] copy;
      return false;
    }
    std::memcpy(nameCopy, name, nameLength * sizeof(Character));
    variable->name = nameCopy;
    variable->nameLength = nameLength;
    if (!addQueueItem(scope, variable)) {
      // The new variable does not hold the value copy yet, so releasing it frees only the name and
      // the variable, and the copy has to be freed separately.
      releaseVariable(variable, nullptr);
      delete[] copy;
      return false;
    }
  }

  // The old value goes only now that nothing more can fail. For a new variable it is null.
  delete[] variable->value;
  variable->value = copy;
  variable->valueLength = valueLength;
  return true;
}

static int handleAssignment(DataFile *file, bool onlyWhenMissing) {
  OperandSpan name;
  if (!takeOperand(file, &name, "variable name")) return 1;

  CountedString value;
  // A line with a name alone assigns an empty value. No operand is expanded in that case, so the
  // length has to be set here.
  value.length = 0;
  // The null description keeps a missing value from being logged. A value with a bad escape drops
  // the assignment but returns 1, so reading goes on.
  if (seekNextOperand(file, nullptr) && !takeStringOperand(file, &value, 0, nullptr)) return 1;

  // The whole chain is searched, so a default gives way to a variable set by an includer or
  // globally, even one with an empty value. The value is taken first, so its errors are logged
  // either way.
  if (onlyWhenMissing && lookupVariable(file, name)) return 1;
  return setScopeVariable(file->variables, name.characters, name.length, value.characters, value.length);
}

int handleAssignDirective(DataFile *file, void *data) { return handleAssignment(file, false); }

int handleAssignDefaultDirective(DataFile *file, void *data) { return handleAssignment(file, true); }

static std::vector<Character> decodeText(const char *utf8) {
  std::vector<Character> characters(strlen(utf8) + 1);
  Character *output = characters.data();
  decodeUtf8Text(&utf8, &output, characters.size());
  // The vector starts filled with zeros, so the first zero ends the text, and the terminator is
  // cut off because variables are counted.
  characters.resize(static_cast<size_t>(std::find(characters.begin(), characters.end(), 0) - characters.begin()));
  return characters;
}

int setGlobalVariable(const char *nameUtf8, const char *valueUtf8) {
  std::vector<Character> name, value;
  // Growing the vectors can throw, unlike the nothrow allocations in setScopeVariable; here too
  // the failure becomes a logged 0.
  try {
    name = decodeText(nameUtf8);
    value = decodeText(valueUtf8);
  } catch (const std::bad_alloc &) {
    logOutOfMemory();
    return 0;
  }

  VariableScope *scope = getGlobalVariableScope(true);
  if (!scope) return 0;
  return setScopeVariable(scope, name.data(), static_cast<unsigned>(name.size()), value.data(),
                          static_cast<unsigned>(value.size()));
}

int setTableExtensionVariables(const char *tableExtension, const char *subtableExtension) {
  // When the second assignment fails, the first stays in effect.
  return setGlobalVariable("tableExtension", tableExtension) &&
         setGlobalVariable("subtableExtension", subtableExtension);
}
