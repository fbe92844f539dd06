#pragma once
// Parameter lists of name=value items, as drivers and device identifiers use.
#include "core/strings.h"

using ParameterNameList = const char *const *;

StringArray parseParameterList(ParameterNameList names, const char *qualifier, const char *text);
int applyParameterText(StringArray values, ParameterNameList names, const char *qualifier, const char *text);
StringArray parseIdentifierParameters(ParameterNameList names, const char *identifier);
void logParameterValues(ParameterNameList names, const StringArray values, const char *label);
