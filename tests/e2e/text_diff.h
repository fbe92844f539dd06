#pragma once
// A unified-style line diff of an expected and an actual text, for failure
// reports.
#include <string>

std::string makeUnifiedDiff(const std::string &expected, const std::string &actual);
