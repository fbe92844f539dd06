// Conditional sections: ifvar/ifnotvar (and every condition directive built
// on evaluateConditionOperand), else and endif.
#include <new>

#include "core/datafile/datafile.h"
#include "core/datafile/directives.h"
#include "core/datafile/private.h"
#include "core/log.h"
#include "core/queue.h"

static const DataCondition *innermostCondition(const DataFile *file) {
  QueueElement *element = getQueueTail(file->conditions);
  return element ? static_cast<const DataCondition *>(queueElementItem(element)) : nullptr;
}

bool isCurrentConditionTrue(const DataFile *file) {
  const DataCondition *condition = innermostCondition(file);
  return !condition || (condition->enclosingActive && condition->outcome);
}

// Each condition that goes on along the line runs the rest one call deeper,
// so a bound keeps a long line of them from exhausting the stack; past it
// the line is dropped.
static constexpr unsigned lineConditionLimit = 100;

// Runs the rest of the line under the condition of the element and then
// closes that condition, unless the rest of the line already did (an endif,
// or an else that went on). An element keeps its identifier only while it
// holds the same condition, even when a later one reuses it.

static int processUnderCondition(DataFile *file, QueueElement *element) {
  int identifier = getElementIdentifier(element);
  int result = 1;
  if (file->lineConditionDepth == lineConditionLimit) {
    logDataFileProblem(file, "too many conditions on one line");
  } else if (isDataFileNestingExhausted(file)) {
    logDataFileProblem(file, "includes and conditions nested too deeply");
  } else {
    file->lineConditionDepth += 1;
    result = processRestOfLine(file);
    file->lineConditionDepth -= 1;
  }
  if (getElementIdentifier(element) == identifier) removeQueueElement(element);
  return result;
}

int evaluateConditionOperand(DataFile *file, ConditionCheck check, int negate, const char *description) {
  CountedString operand;
  if (!takeStringOperand(file, &operand, 1, description)) return 1;

  OperandSpan span = {operand.characters, operand.length};
  bool outcome = check(file, &span, file->handlerData) != 0;

  auto *condition = new (std::nothrow) DataCondition{isCurrentConditionTrue(file), negate ? !outcome : outcome, false};
  if (!condition) {
    logOutOfMemory();
    return 0;
  }
  QueueElement *element = addQueueItem(file->conditions, condition);
  if (!element) {
    delete condition;
    return 0;
  }

  if (seekNextOperand(file, nullptr)) return processUnderCondition(file, element);
  return 1;
}

static int testVariableVisible(DataFile *file, const OperandSpan *name, void *data) {
  return lookupVariable(file, *name) != nullptr;
}

int handleIfVarDirective(DataFile *file, void *data) {
  return evaluateConditionOperand(file, testVariableVisible, 0, "variable name");
}

int handleIfNotVarDirective(DataFile *file, void *data) {
  return evaluateConditionOperand(file, testVariableVisible, 1, "variable name");
}

int handleElseDirective(DataFile *file, void *data) {
  QueueElement *element = getQueueTail(file->conditions);
  if (!element) {
    logDataFileProblem(file, "no outstanding condition");
    return 1;
  }

  auto *condition = static_cast<DataCondition *>(queueElementItem(element));
  if (condition->inElse) {
    logDataFileProblem(file, "already in else");
    return 1;
  }
  condition->inElse = true;
  condition->outcome = !condition->outcome;

  if (seekNextOperand(file, nullptr)) return processUnderCondition(file, element);
  return 1;
}

int handleEndIfDirective(DataFile *file, void *data) {
  QueueElement *element = getQueueTail(file->conditions);
  if (!element) {
    logDataFileProblem(file, "no outstanding condition");
  } else {
    removeQueueElement(element);
  }
  return 1;
}
