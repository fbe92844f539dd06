/*
 * Reads an end-to-end test case from a text file made of sections, each opened by a marker line.
 * The text is split into lines and the lines are gathered under their section headers. A second
 * pass then checks each section and moves its content into the case. Errors in the format are
 * thrown as exceptions that name the file and a line. A separate function replaces directory
 * placeholders in a text, independently of the reading.
 */
#include "tests/e2e/case_file.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace {

// The blank is part of the marker, so a line of bare equals signs remains ordinary content.
const std::string sectionMarker = "=== ";

struct Section {
  std::string kind;
  std::string name;
  bool noFinalNewline = false;
  // The line of the header, which errors about the section's content refer to.
  unsigned line = 0;
  std::vector<std::string> lines;

  // Puts a newline after every line, then drops the last one if the header said noeol: lines a and
  // b give "a\nb\n", or "a\nb" with noeol. A section without lines gives an empty text either way.
  std::string body() const {
    std::string text;
    for (const std::string &line : lines) text += line + "\n";
    if (noFinalNewline && !text.empty()) text.pop_back();
    return text;
  }
};

[[noreturn]] void fail(const std::string &path, unsigned line, const std::string &problem) {
  throw std::runtime_error(path + ":" + std::to_string(line) + ": " + problem);
}

// A newline ends a line instead of separating two, so "a\n" is one line and "a\n\nb" is three, the
// middle one empty. A last line without a newline is kept.
std::vector<std::string> splitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

Section parseHeader(const std::string &path, unsigned number, const std::string &line) {
  Section section;
  section.line = number;

  // The caller has already found the marker at the start of the line, so cutting it off here stays
  // within the string.
  std::istringstream words(line.substr(sectionMarker.size()));
  words >> section.kind;
  std::string rest;
  std::getline(words >> std::ws, rest);
  // Only the whole word counts; a name such as "noeol.txt" is left alone. For "noeol out.txt" six
  // characters go, the blank included, which leaves "out.txt" as the name.
  if (rest == "noeol" || rest.rfind("noeol ", 0) == 0) {
    section.noFinalNewline = true;
    rest.erase(0, rest.size() > 5 ? 6 : 5);
  }

  static const char *const kinds[] = {"program", "args",   "stdin",  "file",       "env",
                                      "status",  "stdout", "stderr", "expect-file"};
  bool known = false;
  for (const char *kind : kinds) known = known || section.kind == kind;
  if (!known) fail(path, number, "unknown section: " + section.kind);

  bool named = section.kind == "file" || section.kind == "expect-file";
  if (named && rest.empty()) fail(path, number, "missing file name: " + section.kind);
  if (!named && !rest.empty()) fail(path, number, "unexpected text after " + section.kind + ": " + rest);
  section.name = rest;
  return section;
}

std::string singleLine(const std::string &path, const Section &section) {
  if (section.lines.size() != 1 || section.lines[0].empty()) {
    fail(path, section.line, "section " + section.kind + " needs exactly one non-empty line");
  }
  return section.lines[0];
}

}  // namespace

EndToEndCase readCaseFile(const std::string &path) {
  // Binary mode keeps the bytes of the expected output unaltered by newline conversion.
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw std::runtime_error(path + ": cannot be read");
  std::ostringstream content;
  content << stream.rdbuf();

  std::vector<Section> sections;
  unsigned number = 0;
  for (const std::string &line : splitLines(content.str())) {
    number += 1;
    if (line.rfind(sectionMarker, 0) == 0) {
      sections.push_back(parseHeader(path, number, line));
    } else if (!sections.empty()) {
      // Inside a section every line is content, also blank lines and those beginning with #.
      // Comments are possible only before the first header.
      sections.back().lines.push_back(line);
    } else if (!line.empty() && line[0] != '#') {
      fail(path, number, "text before the first section (comments begin with #)");
    }
  }

  EndToEndCase result;
  std::vector<std::string> seen;
  for (const Section &section : sections) {
    bool repeatable = section.kind == "file" || section.kind == "expect-file";
    if (!repeatable) {
      // Only the two file sections may repeat; for the others a second one would silently replace
      // the first.
      for (const std::string &kind : seen) {
        if (kind == section.kind) fail(path, section.line, "section given twice: " + section.kind);
      }
      seen.push_back(section.kind);
    }

    if (section.kind == "program") {
      result.program = singleLine(path, section);
    } else if (section.kind == "args") {
      // Each line is one argument, so blanks need no quoting and an empty line passes an empty
      // argument.
      result.arguments = section.lines;
    } else if (section.kind == "stdin") {
      result.standardInput = section.body();
    } else if (section.kind == "file") {
      result.files.push_back({section.name, section.body()});
    } else if (section.kind == "expect-file") {
      result.expectedFiles.push_back({section.name, section.body()});
    } else if (section.kind == "env") {
      for (const std::string &line : section.lines) {
        // The first equals sign splits the line, so the value may hold more of them: "A=b=c" sets
        // A to "b=c". An empty name is refused.
        std::string::size_type equals = line.find('=');
        if (equals == std::string::npos || equals == 0) fail(path, section.line, "env line is not NAME=VALUE: " + line);
        result.environment.emplace_back(line.substr(0, equals), line.substr(equals + 1));
      }
    } else if (section.kind == "status") {
      std::string text = singleLine(path, section);
      char *end;
      long status = strtol(text.c_str(), &end, 10);
      // The text is known not to be empty, so checking for leftover characters is enough to reject
      // words and input such as "12x".
      if (*end || status < 0 || status > 255) fail(path, section.line, "status is not a number from 0 to 255: " + text);
      result.status = static_cast<int>(status);
    } else if (section.kind == "stdout") {
      result.standardOutput = section.body();
    } else if (section.kind == "stderr") {
      result.standardError = section.body();
    }
  }

  // A file without any section also ends here, with its last line number in the message.
  if (result.program.empty()) fail(path, number, "no program section");
  return result;
}

// Goes through the text once from left to right. An inserted value is not scanned again, so a
// placeholder inside a directory name stays as it is.
std::string substitutePlaceholders(const std::string &text, const CasePlaceholders &placeholders) {
  const std::pair<const char *, const std::string *> names[] = {
      {"${SCRATCH}", &placeholders.scratch},
      {"${SOURCE}", &placeholders.source},
      {"${STAGE}", &placeholders.stage},
      {"${BUILD}", &placeholders.build},
  };

  std::string result;
  std::string::size_type position = 0;
  while (position < text.size()) {
    bool replaced = false;
    if (text.compare(position, 2, "${") == 0) {
      for (const auto &[name, value] : names) {
        std::string_view placeholder = name;
        if (text.compare(position, placeholder.size(), placeholder) == 0) {
          result += *value;
          position += placeholder.size();
          replaced = true;
          break;
        }
      }
    }
    // An unknown name such as "${OTHER}" matches nothing in the table and is copied character by
    // character.
    if (!replaced) result += text[position++];
  }
  return result;
}
