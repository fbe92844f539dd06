#pragma once
// The directives every configuration file, text table and key table knows:
// conditional sections, variables and includes, with the variable scopes
// behind them.
#include "core/datafile/datafile.h"
#include "core/owned.h"

// One open condition. It is active when the enclosing one was active when it
// opened and its own outcome holds.
struct DataCondition {
  bool enclosingActive;
  bool outcome;
  bool inElse;
};

// A variable of one scope; names compare by exact characters.
struct DataVariable {
  Character *name;
  unsigned nameLength;
  Character *value;  // null for an empty value
  unsigned valueLength;
};

// The answer of a condition directive for its operand; data is the file's
// handler data.
using ConditionCheck = int (*)(DataFile *file, const OperandSpan *operand, void *data);

// Takes the operand, opens the condition and, when the line goes on, runs
// the rest of the line under it alone. 0 only when reading must stop.
int evaluateConditionOperand(DataFile *file, ConditionCheck check, int negate, const char *description);
bool isCurrentConditionTrue(const DataFile *file);

// The variable of that name visible from the file (its scope, then the
// scopes above it up to the global one), or null.
const DataVariable *lookupVariable(const DataFile *file, OperandSpan name);
int setGlobalVariable(const char *nameUtf8, const char *valueUtf8);
int setTableExtensionVariables(const char *tableExtension, const char *subtableExtension);

// The program-wide scope above every top-level file (made when create is set).
VariableScope *getGlobalVariableScope(bool create);
VariableScope *newVariableScope(VariableScope *parent);
void destroyVariableScope(VariableScope *scope);
using OwnedVariableScope = Owned<VariableScope, destroyVariableScope>;

int handleIncludeDirective(DataFile *file, void *data);
int handleIfVarDirective(DataFile *file, void *data);
int handleIfNotVarDirective(DataFile *file, void *data);
int handleAssignDefaultDirective(DataFile *file, void *data);
int handleAssignDirective(DataFile *file, void *data);
int handleElseDirective(DataFile *file, void *data);
int handleEndIfDirective(DataFile *file, void *data);

// The standard rows, for the directive tables that hold them. A table with
// an include of its own takes the six rows without it.
#define DATA_FILE_INCLUDE_DIRECTIVE \
  { "include", handleIncludeDirective, 0 }

#define DATA_FILE_CONDITION_AND_VARIABLE_DIRECTIVES                                             \
  {"ifvar", handleIfVarDirective, DIRECTIVE_UNCONDITIONAL},                                     \
      {"ifnotvar", handleIfNotVarDirective, DIRECTIVE_UNCONDITIONAL},                           \
      {"assignDefault", handleAssignDefaultDirective, 0}, {"assign", handleAssignDirective, 0}, \
      {"else", handleElseDirective, DIRECTIVE_UNCONDITIONAL}, {                                 \
    "endif", handleEndIfDirective, DIRECTIVE_UNCONDITIONAL                                      \
  }

#define STANDARD_DATA_FILE_DIRECTIVES DATA_FILE_INCLUDE_DIRECTIVE, DATA_FILE_CONDITION_AND_VARIABLE_DIRECTIVES
