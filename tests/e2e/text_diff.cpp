/*
 * Turns two texts into a line diff for people to read. Both texts are cut into lines, a
 * longest-common-run table is filled from their ends, and a forward walk through it gives a list
 * of kept, removed and added steps. The changed steps are then grouped into hunks with some
 * unchanged lines around them. Equal texts give the two header lines alone.
 */
#include "tests/e2e/text_diff.h"

#include <algorithm>
#include <vector>

namespace {

constexpr size_t contextLines = 3;
// Beyond this many line pairs the texts are shown whole instead.
constexpr size_t largestTable = 4'000'000;

// Each line keeps its line feed, so that a missing final one is a difference.
std::vector<std::string> splitKeepingNewlines(const std::string &text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    std::string::size_type end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

void appendLine(std::string &out, char mark, const std::string &line) {
  out += mark;
  out += line;
  if (line.empty() || line.back() != '\n') out += "\n\\ No newline at end of file\n";
}

struct Step {
  char mark;  // ' ', '-' or '+'
  size_t expected;
  size_t actual;
};

// The table is filled from the last lines backwards, because each cell reads the cells after it;
// the extra row and column of zeros stand for an exhausted text. On a tie the walk removes before
// it adds, so "x" against "y" gives '-' and then '+'.
std::vector<Step> findSteps(const std::vector<std::string> &a, const std::vector<std::string> &b) {
  const size_t n = a.size(), m = b.size();
  // common[i][j]: the longest common run of a[i..] and b[j..].
  std::vector<unsigned> common((n + 1) * (m + 1), 0);
  auto at = [m](size_t i, size_t j) { return i * (m + 1) + j; };
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      common[at(i, j)] =
          a[i] == b[j] ? common[at(i + 1, j + 1)] + 1 : std::max(common[at(i + 1, j)], common[at(i, j + 1)]);
    }
  }

  std::vector<Step> steps;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      steps.push_back({' ', i++, j++});
    } else if (i < n && (j == m || common[at(i + 1, j)] >= common[at(i, j + 1)])) {
      steps.push_back({'-', i++, j});
    } else {
      steps.push_back({'+', i, j++});
    }
  }
  return steps;
}

}  // namespace

std::string makeUnifiedDiff(const std::string &expected, const std::string &actual) {
  std::vector<std::string> a = splitKeepingNewlines(expected);
  std::vector<std::string> b = splitKeepingNewlines(actual);

  std::string out = "--- expected\n+++ actual\n";
  // The test counts the cells findSteps would allocate, so it must come before that call.
  if ((a.size() + 1) * (b.size() + 1) > largestTable) {
    out += "(too long to compare line by line; expected:)\n" + expected + "\n(actual:)\n" + actual + "\n";
    return out;
  }

  std::vector<Step> steps = findSteps(a, b);
  size_t index = 0;
  while (index < steps.size()) {
    if (steps[index].mark == ' ') {
      index += 1;
      continue;
    }

    // A hunk: this change, and every further one within twice the context.
    size_t first = index >= contextLines ? index - contextLines : 0;
    size_t last = index;
    // Up to six unchanged steps between two changes keep them in one hunk: after a change at step
    // 0, one at step 7 still joins, but one at step 8 starts a new hunk.
    for (size_t scan = index; scan < steps.size(); scan += 1) {
      if (steps[scan].mark != ' ') {
        last = scan;
      } else if (scan - last > 2 * contextLines) {
        break;
      }
    }
    size_t end = std::min(steps.size(), last + 1 + contextLines);

    size_t expectedCount = 0, actualCount = 0;
    for (size_t step = first; step < end; step += 1) {
      if (steps[step].mark != '+') expectedCount += 1;
      if (steps[step].mark != '-') actualCount += 1;
    }
    // Line numbers count from 1, but a side with no lines names the line before it: an empty text
    // against "a\n" gives "@@ -0,0 +1,1 @@".
    out += "@@ -" + std::to_string(steps[first].expected + (expectedCount ? 1 : 0)) + "," +
           std::to_string(expectedCount) + " +" + std::to_string(steps[first].actual + (actualCount ? 1 : 0)) + "," +
           std::to_string(actualCount) + " @@\n";
    for (size_t step = first; step < end; step += 1) {
      const Step &s = steps[step];
      appendLine(out, s.mark, s.mark == '+' ? b[s.actual] : a[s.expected]);
    }
    index = end;
  }
  return out;
}
