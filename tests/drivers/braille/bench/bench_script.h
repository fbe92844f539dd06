#pragma once
// The script language of braille-bench: one step per line, bytes and
// command codes in hex ("XX*N" repeats a byte), "#" starts a comment.
#include <string>
#include <vector>

#include "tests/drivers/braille/bench/bench_peer.h"

struct BenchKey {
  unsigned group;
  unsigned number;
  bool press;
  bool operator==(const BenchKey &) const = default;
};

struct BenchStep {
  int line = 0;
  std::string word;
  std::string text;             // a name, a word, a parameter, a log text
  Bytes bytes;                  // what is sent, expected, shown or replied
  Bytes trigger;                // reply: the bytes answered
  std::vector<long> numbers;    // numeric operands in order
  std::vector<int> codes;       // commands
  std::vector<BenchKey> keys;   // keys
  bool flag = false;            // open fails; receive with a packet; yes
};

struct BenchScript {
  std::string path;
  std::vector<BenchStep> steps;
};

// False with a message ("PATH:LINE: ...") on the first bad line.
bool readBenchScript(const std::string &path, BenchScript &script, std::string &error);

std::string formatBytes(const Bytes &bytes);
std::string formatCodes(const std::vector<int> &codes);
std::string formatKeys(const std::vector<BenchKey> &keys);
