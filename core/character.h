#pragma once
// The system's character type: one Unicode code point per unit.
#include <cwchar>

using Character = wchar_t;
