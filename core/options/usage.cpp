// The usage summary: one entry per option, descriptions wrapped under a
// common column.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/format.h"
#include "core/options/options.h"
#include "core/program.h"

namespace {

constexpr unsigned choiceStringCount = 4;
constexpr size_t scratchSize = 1024;

size_t textLength(const char *text) { return text ? strlen(text) : 0; }

// The description with its choice strings put in.
std::string makeDescription(const OptionRow &row) {
  const char *description = row.description ? row.description : "";
  bool fromFunction = row.flags & OPTION_STRINGS_FUNCTION;
  if (fromFunction ? !row.strings.source : !row.strings.choices) return description;

  char scratch[scratchSize];
  const char *strings[choiceStringCount] = {"", "", "", ""};
  size_t used = 0;

  for (unsigned index = 0; index < choiceStringCount; index += 1) {
    if (fromFunction) {
      size_t room = scratchSize - used;
      if (room < 2) break;
      int length = row.strings.source(index, &scratch[used], static_cast<unsigned>(room));
      if (length <= 0) break;
      // A source that filled the room is cut there.
      size_t kept = std::min(static_cast<size_t>(length), room - 1);
      scratch[used + kept] = 0;
      strings[index] = &scratch[used];
      used += kept + 1;
    } else {
      const char *choice = row.strings.choices[index];
      if (!choice) break;
      strings[index] = choice;
    }
  }

  if (used >= scratchSize) used = scratchSize - 1;
  formatString(&scratch[used], scratchSize - used, description, strings[0], strings[1], strings[2], strings[3]);
  return &scratch[used];
}

void padTo(std::string &line, size_t column) {
  if (line.size() < column) line.append(column - line.size(), ' ');
}

}  // namespace

void printUsage(const OptionRow *table, unsigned count, FILE *stream, unsigned lineWidth, const char *operandsSummary,
                bool full) {
  size_t wordWidth = 0;
  size_t argumentWidth = 0;
  for (unsigned index = 0; index < count; index += 1) {
    const OptionRow &row = table[index];
    wordWidth = std::max(wordWidth, textLength(row.word) + (row.argumentName ? 1 : 0));
    argumentWidth = std::max(argumentWidth, textLength(row.argumentName));
  }

  fprintf(stream, "Usage: %s", programName ? programName : "");
  if (count) fputs(" [option ...]", stream);
  if (operandsSummary && *operandsSummary) fprintf(stream, " %s", operandsSummary);
  fputc('\n', stream);

  const size_t descriptionColumn = argumentWidth + wordWidth + 8;
  // Too narrow a line to wrap in: each piece of text goes on one line.
  const size_t room = lineWidth > descriptionColumn ? lineWidth - descriptionColumn : 0;

  for (unsigned index = 0; index < count; index += 1) {
    const OptionRow &row = table[index];
    if ((row.flags & OPTION_FULL_HELP_ONLY) && !full) continue;

    std::string lead = "-";
    lead += static_cast<char>(row.letter);
    lead += ' ';
    if (row.argumentName) lead += row.argumentName;
    padTo(lead, argumentWidth + 3);
    lead += ' ';

    const size_t wordColumn = lead.size();
    if (row.word) {
      lead += "--";
      lead += row.word;
      if (row.argumentName) lead += '=';
    }
    padTo(lead, wordColumn + wordWidth + 2);
    lead += "  ";

    std::string description = makeDescription(row);
    std::string_view text = description;

    while (!text.empty()) {
      size_t taken = text.size();
      size_t next = taken;

      if (room && taken > room) {
        size_t blank = text.rfind(' ', room);
        if (blank == std::string_view::npos || blank == 0) {
          // A word longer than the room is broken where the room ends.
          taken = next = (blank == 0) ? 0 : room;
        } else {
          taken = next = blank;
        }
        while (taken && text[taken - 1] == ' ') taken -= 1;
      }

      if (taken) {
        fprintf(stream, "%s%.*s\n", lead.c_str(), static_cast<int>(taken), text.data());
        lead.assign(descriptionColumn, ' ');
      }

      text.remove_prefix(next);
      while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    }
  }
}
