/*
 * Turns text such as speed=9600,parity=even into an array of values parallel to a NULL-terminated
 * list of names. parseParameterList creates the array with an empty string in each slot, then
 * applyParameterText replaces slots item by item. parseIdentifierParameters first rewrites an
 * identifier into the same comma form. The array and its strings are heap allocations that the
 * caller receives.
 */
#include "core/parameters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "core/log.h"

namespace {

unsigned countNames(ParameterNameList names) {
  unsigned count = 0;
  if (names) {
    while (names[count]) count += 1;
  }
  return count;
}

// Returns false so that callers can return the call itself. The item is a slice with no terminator
// of its own, hence the explicit length.
bool reportProblem(const char *problem, std::string_view item) {
  logPrintf(LOG_ERR, "%s: %.*s", problem, static_cast<int>(item.size()), item.data());
  return false;
}

// One name=value item. Gives false after logging a problem (or running out of
// memory); an item meant for another qualifier is accepted without a look at
// its name.
bool applyParameterItem(StringArray values, ParameterNameList names, const char *qualifier, std::string_view item) {
  size_t equals = item.find('=');
  if (equals == std::string_view::npos) return reportProblem("missing parameter value", item);

  std::string_view name = item.substr(0, equals);
  std::string_view value = item.substr(equals + 1);

  if (qualifier) {
    // Only the name part is searched, so a colon in the value survives: with qualifier xy,
    // xy:port=a:b sets port to a:b.
    size_t colon = name.find(':');
    if (colon != std::string_view::npos) {
      std::string_view itemQualifier = name.substr(0, colon);
      if (itemQualifier.empty()) return reportProblem("missing parameter qualifier", item);
      if (itemQualifier != qualifier) return true;
      name.remove_prefix(colon + 1);
    }
  }

  if (name.empty()) return reportProblem("missing parameter name", item);

  unsigned count = countNames(names);
  for (unsigned index = 0; index < count; index += 1) {
    // The first fitting name in list order wins, which makes the order of names matter for short
    // abbreviations.
    if (isAbbreviationOf(name.data(), name.size(), names[index])) {
      char *copy = static_cast<char *>(malloc(value.size() + 1));
      if (!copy) {
        logOutOfMemory();
        return false;
      }
      memcpy(copy, value.data(), value.size());
      copy[value.size()] = 0;

      // Freed only once the copy exists, so running out of memory keeps the old value. A repeated
      // name ends with its last value.
      free(values[index]);
      values[index] = copy;
      return true;
    }
  }

  return reportProblem("unsupported parameter", item);
}

}  // namespace

// Items before a bad one stay applied when this returns 0.
int applyParameterText(StringArray values, ParameterNameList names, const char *qualifier, const char *text) {
  std::string_view rest = text ? text : "";

  while (!rest.empty()) {
    size_t comma = std::min(rest.find(','), rest.size());
    std::string_view item = rest.substr(0, comma);
    // Clipped because the last item has no comma: for a=1, comma is 3 and comma + 1 would pass the
    // end.
    rest.remove_prefix(std::min(comma + 1, rest.size()));

    if (item.empty()) continue;
    if (!applyParameterItem(values, names, qualifier, item)) return 0;
  }

  return 1;
}

StringArray parseParameterList(ParameterNameList names, const char *qualifier, const char *text) {
  unsigned count = countNames(names);
  // The extra zeroed slot terminates the array, also while it is only partly filled.
  StringArray values = static_cast<StringArray>(calloc(count + 1, sizeof(*values)));
  if (!values) {
    logOutOfMemory();
    return nullptr;
  }

  for (unsigned index = 0; index < count; index += 1) {
    if (!(values[index] = static_cast<char *>(calloc(1, 1)))) {
      logOutOfMemory();
      freeStringArray(values);
      return nullptr;
    }
  }

  if (!applyParameterText(values, names, qualifier, text)) {
    freeStringArray(values);
    return nullptr;
  }
  return values;
}

StringArray parseIdentifierParameters(ParameterNameList names, const char *identifier) {
  if (!identifier) identifier = "";

  // A leading part before any '=' is a bare value of the first parameter.
  std::string text;
  try {
    const char *delimiter = strpbrk(identifier, "+=");
    // With first name port, abc+speed=5 becomes port=abc,speed=5, while speed=5+port=abc gets no
    // prefix because its first delimiter is an equals sign.
    if ((!delimiter || *delimiter != '=') && names && names[0]) {
      text += names[0];
      text += '=';
    }

    size_t start = text.size();
    text += identifier;
    std::replace(text.begin() + start, text.end(), '+', ',');
  } catch (const std::bad_alloc &) {
    logOutOfMemory();
    return nullptr;
  }

  return parseParameterList(names, nullptr, text.c_str());
}

void logParameterValues(ParameterNameList names, const StringArray values, const char *label) {
  if (!names || !values) return;
  for (unsigned index = 0; names[index]; index += 1) {
    logPrintf(LOG_INFO, "%s: %s=%s", label, names[index], values[index]);
  }
}
