// Decoding speed of decodeUtf8Text over 100 MB of mixed text (ASCII words
// with Latin-1, CJK and emoji among them), with iconv(3) beside it for scale.
//
// The text is made once, deterministically, and kept in a file so that the
// iconv program can be timed on the very same input:
//   iconv -f utf-8 -t wchar_t "$VORNIX_UTF8_BENCH_FILE" >/dev/null
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/utf8.h"

namespace {

constexpr size_t textSize = 100 * 1000 * 1000;
// Output buffer size in characters, the same for both converters, so that each works through the
// text in many calls.
constexpr size_t room = 1 << 16;

std::string benchFile() {
  if (const char *path = std::getenv("VORNIX_UTF8_BENCH_FILE")) return path;
  const char *directory = std::getenv("TMPDIR");
  return std::string(directory ? directory : "/tmp") + "/vornix-utf8-bench.txt";
}

void appendCharacter(std::string &text, unsigned long value) {
  char buffer[UTF8_SIZE];
  text.append(buffer, encodeUtf8Character(value, buffer));
}

std::string makeText() {
  // The fixed seed repeats the text from run to run. The distribution's algorithm is left to the
  // standard library, so another library may make a different text.
  std::mt19937 random(20240501);
  auto pick = [&](unsigned low, unsigned high) { return std::uniform_int_distribution<unsigned>(low, high)(random); };

  std::string text;
  // The last word can overshoot by at most 37 bytes, nine characters of four bytes and a
  // separator, so the string never reallocates.
  text.reserve(textSize + 64);
  size_t column = 0;

  while (text.size() < textSize) {
    // Drawn once per word, so a word keeps to one kind: 70% ASCII, 15% Latin-1, 12% CJK and 3%
    // emoji.
    unsigned kind = pick(0, 99);
    unsigned length = pick(1, 9);

    for (unsigned index = 0; index < length; index += 1) {
      if (kind < 70) {
        text += static_cast<char>(pick('a', 'z'));  // ASCII words
      } else if (kind < 85) {
        // Accented letters take the odd positions, so a word of one letter is plain ASCII.
        appendCharacter(text, index % 2 ? pick(0xE0, 0xFF) : pick('a', 'z'));  // Latin-1 words
      } else if (kind < 97) {
        appendCharacter(text, pick(0x4E00, 0x9FFF));  // CJK
      } else {
        appendCharacter(text, pick(0x1F600, 0x1F64F));  // emoji
      }
    }

    // Counts characters, not bytes, with one for the separator: at column 70 a word of two makes
    // 73 and ends the line.
    column += length + 1;
    if (column > 72) {
      text += '\n';
      column = 0;
    } else {
      text += ' ';
    }
  }

  return text;
}

const std::string &benchText() {
  // Runs once, on the first call; both benchmarks call this before their timed loop, so making the
  // text is not measured.
  static const std::string text = [] {
    std::string path = benchFile();
    std::ifstream existing(path, std::ios::binary);
    std::ostringstream content;
    content << existing.rdbuf();
    std::string text = content.str();

    std::string made = makeText();
    // A missing file reads as empty and so differs, as does a stale or cut one; each is replaced.
    // The temporary stream closes at the end of its statement, so the file is flushed before
    // timing starts.
    if (text != made) {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << made;
      text = std::move(made);
    }
    return text;
  }();
  return text;
}

void BM_DecodeUtf8Text(benchmark::State &state) {
  const std::string &text = benchText();
  std::vector<Character> buffer(room);
  size_t characters = 0;

  for (auto _ : state) {
    const char *next = text.c_str();
    // Reset for each pass, so the counter reports the characters of one pass and not a running
    // total.
    characters = 0;
    while (*next) {
      Character *output = buffer.data();
      decodeUtf8Text(&next, &output, room);
      // The call moves both pointers. No output while text remains means it cannot advance, and
      // without this exit the loop would never end.
      if (output == buffer.data()) {
        state.SkipWithError("invalid sequence");
        return;
      }
      characters += output - buffer.data();
      benchmark::DoNotOptimize(buffer.data());
    }
  }

  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["characters"] = static_cast<double>(characters);
}
BENCHMARK(BM_DecodeUtf8Text)->Unit(benchmark::kMillisecond);

// The C library's converter, in the same process and with the same buffer.
void BM_Iconv(benchmark::State &state) {
  const std::string &text = benchText();
  std::vector<wchar_t> buffer(room);
  iconv_t converter = iconv_open("WCHAR_T", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    state.SkipWithError("no UTF-8 converter");
    return;
  }

  for (auto _ : state) {
    // iconv takes a non-const pointer but only moves it; the shared text is not changed.
    char *in = const_cast<char *>(text.data());
    size_t inLeft = text.size();
    while (inLeft) {
      // iconv advances out and lowers outLeft, so both start afresh on each call, while in and
      // inLeft carry on from where the last one stopped.
      char *out = reinterpret_cast<char *>(buffer.data());
      size_t outLeft = buffer.size() * sizeof(wchar_t);
      // E2BIG only says that the buffer is full, which is normal here: the next turn goes on with
      // the remaining input. Any other error ends the pass.
      if (iconv(converter, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) && errno != E2BIG) {
        state.SkipWithError("iconv failed");
        break;
      }
      benchmark::DoNotOptimize(buffer.data());
    }
  }

  iconv_close(converter);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Iconv)->Unit(benchmark::kMillisecond);

}  // namespace
