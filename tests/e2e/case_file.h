#pragma once
// One end-to-end case as read from its ".case" file (format: README.md).
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct CaseFileText {
  std::string name;
  std::string content;
};

struct EndToEndCase {
  std::string program;
  std::vector<std::string> arguments;
  std::optional<std::string> standardInput;
  std::vector<CaseFileText> files;
  std::vector<std::pair<std::string, std::string>> environment;
  int status = 0;
  std::string standardOutput;
  std::string standardError;
  std::vector<CaseFileText> expectedFiles;
};

// Throws std::runtime_error naming the file and line of the first problem.
EndToEndCase readCaseFile(const std::string &path);

// The values that ${NAME} stands for in a case.
struct CasePlaceholders {
  std::string scratch;
  std::string source;
  std::string stage;
  std::string build;
};

// Replaces ${SCRATCH}, ${SOURCE}, ${STAGE} and ${BUILD}; anything else stays.
std::string substitutePlaceholders(const std::string &text, const CasePlaceholders &placeholders);
