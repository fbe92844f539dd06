/*
 * Turns a script into a list of steps and formats bytes, codes and keys the way the script writes
 * them. readBenchScript drops blank lines and comments and hands the others to parseStep, which
 * picks the operand rules by the first word and fills the fields of the step that the word uses.
 * The small parsers return false on a malformed word, which travels up and becomes one message
 * with path and line number. The format functions serve comparisons: equal lists give equal text,
 * and a mismatch can be shown as it stands.
 */
#include "tests/drivers/braille/bench/bench_script.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// The whole word must be a number: "12x" parses as far as 12, but used is then 2 and not 3, so it
// is refused. stol throws on a word without digits or out of range, which also ends in false.
bool parseNumber(const std::string &word, long &value, int base = 10) {
  if (word.empty()) return false;
  size_t used = 0;
  try {
    value = std::stol(word, &used, base);
  } catch (...) {
    return false;
  }
  return used == word.size();
}

// "1B*3" splits at index 2 into the digits "1B" and the count 3 and appends 1B three times;
// without a star, count stays 1.
bool parseByteWord(const std::string &word, Bytes &bytes) {
  const size_t star = word.find('*');
  const std::string digits = word.substr(0, star);
  long value, count = 1;
  if (digits.size() != 2 || !parseNumber(digits, value, 16)) return false;
  if (star != std::string::npos && (!parseNumber(word.substr(star + 1), count) || count < 1 || count > 65536)) {
    return false;
  }
  bytes.insert(bytes.end(), size_t(count), uint8_t(value));
  return true;
}

std::vector<std::string> splitWords(const std::string &text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

bool parseBytes(const std::vector<std::string> &words, size_t first, size_t end, Bytes &bytes) {
  for (size_t index = first; index < end; index += 1) {
    if (!parseByteWord(words[index], bytes)) return false;
  }
  return true;
}

bool parseNumbers(const std::vector<std::string> &words, size_t count, std::vector<long> &numbers) {
  // words includes the step's own word, so two operands need three words.
  if (words.size() != count + 1) return false;
  for (size_t index = 1; index <= count; index += 1) {
    long value;
    if (!parseNumber(words[index], value)) return false;
    numbers.push_back(value);
  }
  return true;
}

bool parseYesNo(const std::vector<std::string> &words, bool &flag) {
  if (words.size() != 2 || (words[1] != "yes" && words[1] != "no")) return false;
  flag = words[1] == "yes";
  return true;
}

bool parseKey(const std::string &word, BenchKey &key) {
  const size_t dot = word.find('.');
  // In "2.15+" the dot is at 1 and the size is 5: the group is "2", the number takes 5 - 1 - 2 = 2
  // characters, "15", and the last one says press. The shortest form, "2.1+", has dot + 3
  // characters.
  if (dot == std::string::npos || word.size() < dot + 3) return false;
  const char sign = word.back();
  if (sign != '+' && sign != '-') return false;
  long group, number;
  if (!parseNumber(word.substr(0, dot), group) || !parseNumber(word.substr(dot + 1, word.size() - dot - 2), number) ||
      group < 0 || group > 255 || number < 0 || number > 255) {
    return false;
  }
  key = {unsigned(group), unsigned(number), sign == '+'};
  return true;
}

// The rest of the line after the word, as written.
std::string restOfLine(const std::string &line, const std::string &word) {
  // The word is known to open the line, so its first occurrence is the right one, even when the
  // text repeats it.
  size_t start = line.find(word) + word.size();
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) start += 1;
  return line.substr(start);
}

bool parseStep(const std::string &line, BenchStep &step) {
  const std::vector<std::string> words = splitWords(line);
  // readBenchScript passes no blank line, so there is a first word.
  const std::string &word = words[0];
  step.word = word;
  const size_t count = words.size();

  if (word == "driver" || word == "bindings") {
    if (count != 2) return false;
    step.text = words[1];
    return true;
  }
  if (word == "device") {
    if (count < 2) return false;
    step.text = words[1];
    if (step.text == "serial" || step.text == "null") return count == 2;
    if (step.text == "usb") {
      // Nine characters with the colon at index 4 leave four for the vendor and four for the
      // product.
      if (count != 3 || words[2].size() != 9 || words[2][4] != ':') return false;
      long vendor, product;
      if (!parseNumber(words[2].substr(0, 4), vendor, 16) || !parseNumber(words[2].substr(5), product, 16)) {
        return false;
      }
      step.numbers = {vendor, product};
      return true;
    }
    if (step.text == "bluetooth") {
      long channel = 1;
      size_t next = 2;
      // The channel may be left out: a word that is not wholly a number is read as the name
      // instead. The name goes into bytes because text already holds the kind of device.
      if (count > next && parseNumber(words[next], channel)) next += 1;
      if (channel < 1 || channel > 30) return false;
      step.numbers = {channel};
      if (count > next) step.bytes.assign(words[next].begin(), words[next].end());
      return count <= next + 1;
    }
    return false;
  }
  if (word == "parameter") {
    step.text = restOfLine(line, word);
    return count == 2 && step.text.find('=') != std::string::npos && step.text[0] != '=';
  }
  if (word == "acknowledgement") return parseNumbers(words, 2, step.numbers) && step.numbers[1] >= 1;
  if (word == "reply") {
    // "reply 06 to 1B 02 skip 1 after 20" puts to at 2 and end at 5: word 1 is the reply, words 3
    // and 4 are the trigger, and the pairs from 5 on set skip to 1 and after to 20.
    size_t to = 1;
    while (to < count && words[to] != "to") to += 1;
    if (to == 1 || to == count) return false;
    if (!parseBytes(words, 1, to, step.bytes)) return false;
    size_t end = to + 1;
    while (end < count && words[end] != "skip" && words[end] != "after") end += 1;
    if (end == to + 1 || !parseBytes(words, to + 1, end, step.trigger)) return false;
    long skip = 0, after = 0;
    for (size_t index = end; index < count; index += 2) {
      long value;
      if (index + 1 >= count || !parseNumber(words[index + 1], value) || value < 0) return false;
      (words[index] == "skip" ? skip : after) = value;
    }
    step.numbers = {skip, after};
    return true;
  }
  if (word == "open") {
    if (count == 2 && words[1] == "fails") step.flag = true;
    return count == 1 || step.flag;
  }
  if (word == "reopen" || word == "hangup") return count == 1;
  if (word == "send" || word == "expect" || word == "packet") {
    return count >= 2 && parseBytes(words, 1, count, step.bytes);
  }
  if (word == "cells" || word == "status") return parseBytes(words, 1, count, step.bytes);
  if (word == "receive") {
    step.flag = count > 1;
    return parseBytes(words, 1, count, step.bytes);
  }
  if (word == "quiet" || word == "wait" || word == "baud" || word == "speed" || word == "firmness" ||
      word == "sensitivity") {
    return parseNumbers(words, 1, step.numbers) && step.numbers[0] >= 0;
  }
  if (word == "cursor") return parseNumbers(words, 1, step.numbers) && step.numbers[0] >= -1;
  if (word == "geometry") return parseNumbers(words, 4, step.numbers);
  if (word == "reset") return parseNumbers(words, 1, step.numbers) && step.numbers[0] >= 0 && step.numbers[0] <= 1;
  if (word == "autorepeat") {
    return parseNumbers(words, 3, step.numbers) && step.numbers[0] >= 0 && step.numbers[0] <= 1;
  }
  if (word == "text" || word == "logged") {
    step.text = restOfLine(line, word);
    // An empty text is a valid step that clears the text; an empty logged would match any line and
    // is refused.
    return word == "text" || !step.text.empty();
  }
  if (word == "commands") {
    for (size_t index = 1; index < count; index += 1) {
      long code;
      if (!parseNumber(words[index], code, 16)) return false;
      step.codes.push_back(int(code));
    }
    return true;
  }
  if (word == "keys") {
    for (size_t index = 1; index < count; index += 1) {
      BenchKey key;
      if (!parseKey(words[index], key)) return false;
      step.keys.push_back(key);
    }
    return true;
  }
  if (word == "failed" || word == "offline") return parseYesNo(words, step.flag);
  return false;
}

}  // namespace

bool readBenchScript(const std::string &path, BenchScript &script, std::string &error) {
  std::ifstream stream(path);
  if (!stream) {
    error = path + ": cannot open script";
    return false;
  }
  script.path = path;
  std::string line;
  for (int number = 1; std::getline(stream, line); number += 1) {
    // A "#" starts a comment, except in the texts of text and logged.
    const std::vector<std::string> words = splitWords(line);
    if (words.empty() || words[0][0] == '#') continue;
    if (words[0] != "text" && words[0] != "logged") {
      const size_t hash = line.find('#');
      if (hash != std::string::npos) line.erase(hash);
    }
    BenchStep step;
    // Skipped lines are counted too, so this is the line number an editor shows.
    step.line = number;
    if (!parseStep(line, step)) {
      error = path + ":" + std::to_string(number) + ": bad step: " + line;
      return false;
    }
    script.steps.push_back(std::move(step));
  }
  return true;
}

std::string formatBytes(const Bytes &bytes) {
  // A word for the empty list keeps a mismatch message readable when one side has no bytes.
  if (bytes.empty()) return "(nothing)";
  std::string text;
  char hex[4];
  for (uint8_t byte : bytes) {
    std::snprintf(hex, sizeof(hex), "%02X", byte);
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

std::string formatCodes(const std::vector<int> &codes) {
  if (codes.empty()) return "(none)";
  std::string text;
  char hex[16];
  for (int code : codes) {
    std::snprintf(hex, sizeof(hex), "%X", unsigned(code));
    if (!text.empty()) text += ' ';
    text += hex;
  }
  return text;
}

std::string formatKeys(const std::vector<BenchKey> &keys) {
  if (keys.empty()) return "(none)";
  std::string text;
  for (const BenchKey &key : keys) {
    if (!text.empty()) text += ' ';
    // Group 2, number 15, released gives "2.15-", the form parseKey reads.
    text += std::to_string(key.group) + "." + std::to_string(key.number) + (key.press ? "+" : "-");
  }
  return text;
}
