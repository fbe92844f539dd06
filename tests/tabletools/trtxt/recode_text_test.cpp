// Re-coding streams: sequences split by the block boundary, 0 bytes, the
// rules for each character, write errors and the locale's table.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/owned.h"
#include "tabletools/trtxt/recode_text.h"
#include "tests/support/address_limit.h"
#include "tests/support/captured_stream.h"
#include "tests/support/scratch.h"

namespace {

using Stream = OwnedStream;

struct Recoded {
  int result;
  std::string output;
  std::string messages;
};

// Re-codes the bytes, read from a regular file so that every read but the
// last fills a whole block.
Recoded recode(const std::string &input, const TextTable *inputTable = nullptr, const TextTable *outputTable = nullptr,
               bool sixDots = false) {
  ScratchDirectory scratch;
  Stream in(std::fopen(scratch.write("in.txt", input).c_str(), "r"));
  Stream out(std::fopen(scratch.file("out.txt").c_str(), "w"));
  TextRecoder recoder{};
  startTextRecoder(&recoder, inputTable, outputTable, sixDots, out.get(), "<standard-output>");

  Recoded recoded;
  CapturedStderr captured;
  recoded.result = recodeStream(&recoder, in.get(), "in.txt");
  recoded.messages = captured.text();
  out.reset();
  recoded.output = readWholeFile(scratch.file("out.txt"));
  return recoded;
}

const std::string invalidInput = "in.txt: Invalid or incomplete multibyte or wide character";

TEST(RecodeStream, SequencesAcrossTheBlockBoundaryAreKept) {
  // With "unicode" on both sides a braille pattern comes out as it went in
  // and any other character as all eight dots.
  const struct {
    const char *character;
    const char *recoded;
  } cases[] = {{"⠁", "⠁"}, {"⣿", "⣿"}, {"é", "⣿"}, {"𝄞", "⣿"}};

  for (const auto &sample : cases) {
    const std::string character = sample.character;
    for (size_t before = RECODING_BLOCK_SIZE - character.size(); before < RECODING_BLOCK_SIZE; ++before) {
      // Line feeds pass through unchanged, so the output shows where the character fell.
      const std::string lead(before, '\n');
      const Recoded recoded = recode(lead + character + "\n" + character);
      EXPECT_EQ(recoded.result, 1) << sample.character << " after " << before << ": " << recoded.messages;
      EXPECT_EQ(recoded.output, lead + sample.recoded + "\n" + sample.recoded)
          << sample.character << " after " << before;
    }
  }
}

TEST(RecodeStream, ZeroBytesAreControlCharacters) {
  const Recoded recoded = recode(std::string("\0⠃\0\0", 6));
  EXPECT_EQ(recoded.result, 1) << recoded.messages;
  EXPECT_EQ(recoded.output, std::string("\0⠃\0\0", 6));
}

TEST(RecodeStream, InvalidInputStopsAfterWhatCameBefore) {
  const struct {
    std::string input;
    std::string output;
  } cases[] = {
      {"⠁\xFF⠂", "⠁"},                // a byte that starts nothing
      {"⠂⠁\x80", "⠂⠁"},               // a stray continuation byte after a character
      {"⠂a\x80", "⠂⣿"},               // ... an ASCII one too
      {"\xE2\xA0\x81\x80\x80", "⠁"},  // ... and more than one
      {"⠁\xE2\xA0", "⠁"},             // cut short by the end
      {"⠁\xE2\xA0\n", "⠁"},           // interrupted
      {std::string(RECODING_BLOCK_SIZE - 1, '\n') + "\xE2\xA0", std::string(RECODING_BLOCK_SIZE - 1, '\n')},
      {std::string(RECODING_BLOCK_SIZE, '\n') + "\xFF", std::string(RECODING_BLOCK_SIZE, '\n')},
      // Where the block ends does not change what comes out before the error.
      {std::string(RECODING_BLOCK_SIZE - 1, '\n') + "a\x80", std::string(RECODING_BLOCK_SIZE - 1, '\n') + "⣿"},
      {std::string(RECODING_BLOCK_SIZE - 3, '\n') + "⠁\x80", std::string(RECODING_BLOCK_SIZE - 3, '\n') + "⠁"},
  };
  for (const auto &sample : cases) {
    const Recoded recoded = recode(sample.input);
    EXPECT_EQ(recoded.result, 0) << sample.input.size();
    EXPECT_EQ(recoded.output, sample.output) << sample.input.size();
    EXPECT_NE(recoded.messages.find("input error: " + invalidInput), std::string::npos) << recoded.messages;
  }
}

// What was read goes out before the recoder waits for more input.
TEST(RecodeStream, OutputIsNotHeldWhileInputWaits) {
  int input[2];
  int output[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(output), 0);
  Stream in(fdopen(input[0], "r"));
  Stream out(fdopen(output[1], "w"));

  std::string seen;
  std::thread typist([&] {
    ASSERT_EQ(write(input[1], "ab\n", 3), 3);
    // The input stays open until the output has come, or for five seconds.
    pollfd ready = {output[0], POLLIN, 0};
    if (poll(&ready, 1, 5000) == 1) {
      char buffer[64];
      const ssize_t count = read(output[0], buffer, sizeof(buffer));
      if (count > 0) seen.assign(buffer, count);
    }
    close(input[1]);
  });

  TextRecoder recoder{};
  startTextRecoder(&recoder, &builtinTextTable, nullptr, false, out.get(), "<standard-output>");
  EXPECT_EQ(recodeStream(&recoder, in.get(), "<standard-input>"), 1);
  typist.join();
  close(output[0]);
  EXPECT_EQ(seen, "⠁⠃\n");
}

TEST(RecodeStream, WriteErrorsAreOutputErrors) {
  ScratchDirectory scratch;
  Stream in(std::fopen(scratch.write("in.txt", std::string(3 * RECODING_BLOCK_SIZE, 'x')).c_str(), "r"));
  Stream full(std::fopen("/dev/full", "w"));
  ASSERT_TRUE(full);
  TextRecoder recoder{};
  startTextRecoder(&recoder, nullptr, nullptr, false, full.get(), "<standard-output>");

  CapturedStderr captured;
  EXPECT_EQ(recodeStream(&recoder, in.get(), "in.txt"), 0);
  EXPECT_NE(captured.text().find("output error: <standard-output>: No space left on device"), std::string::npos)
      << captured.text();
}

TEST(StartTextRecoder, NoMemoryForTheBuffersIsAFailure) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#else
  // Under an address-space limit a little above what the process holds, the
  // heap is used up first, so the recoder's buffers cannot be had.
  const int status = runUnderAddressLimit(1u << 20, [] {
    // Kept in a volatile, so that the compiler cannot drop the allocations.
    void *volatile block;
    do {
      block = std::malloc(1024);
    } while (block);

    TextRecoder recoder{};
    const int result = startTextRecoder(&recoder, nullptr, nullptr, false, stdout, "<standard-output>");
    return result == 0 ? 0 : 1;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST(RecodeCharacter, ControlsBlanksAndSixDots) {
  // Character classes follow the locale, as in the tool.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  const TextTable *nabcc = &builtinTextTable;
  const struct {
    const TextTable *input;
    const TextTable *output;
    bool sixDots;
    Character character;
    Character recoded;
  } cases[] = {
      {nabcc, nullptr, false, L'a', 0x2801},
      {nabcc, nullptr, false, L'A', 0x2841},  // capitals carry dot 7
      {nabcc, nullptr, true, L'A', 0x2801},
      {nabcc, nullptr, false, L' ', L' '},    // a blank without dots stays a blank
      {nabcc, nullptr, false, L'\t', L'\t'},  // controls stay as they are
      {nabcc, nullptr, false, 0x85, 0x85},
      {nabcc, nullptr, false, 0x2803, 0x2803},
      {nullptr, nullptr, false, L' ', 0x28FF},  // outside the braille block: all eight dots
      {nullptr, nullptr, true, L'x', 0x283F},
      {nullptr, nabcc, false, 0x2807, L'l'},
      {nullptr, nabcc, false, 0x2800, L' '},
      {nullptr, nabcc, true, 0x2847, L'l'},
  };
  for (const auto &sample : cases) {
    TextRecoder recoder{};
    startTextRecoder(&recoder, sample.input, sample.output, sample.sixDots, stdout, "<standard-output>");
    EXPECT_EQ(static_cast<unsigned>(recodeCharacter(&recoder, sample.character)), static_cast<unsigned>(sample.recoded))
        << std::hex << "U+" << static_cast<unsigned>(sample.character) << (sample.sixDots ? " six dots" : "");
  }
}

TEST(LoadRecodingTable, UnicodeIsNoTable) {
  TextTable *table = &builtinTextTable;
  EXPECT_EQ(loadRecodingTable("/nowhere", "unicode", &table), 1);
  EXPECT_EQ(table, nullptr);

  CapturedStderr captured;
  EXPECT_EQ(loadRecodingTable("/nowhere", "Unicode", &table), 0);
  EXPECT_EQ(table, nullptr);
}

// A locale made from the C.UTF-8 data under another name, through LOCPATH.
TEST(LoadRecodingTable, AutoTakesTheLocalesTable) {
  const std::filesystem::path source = "/usr/lib/locale/C.utf8";
  if (!std::filesystem::is_directory(source)) GTEST_SKIP() << "no C.utf8 locale data";
  ScratchDirectory locales;
  std::filesystem::copy(source, locales.file("fr_CA.UTF-8"), std::filesystem::copy_options::recursive);
  setenv("LOCPATH", locales.path().c_str(), 1);
  ASSERT_NE(std::setlocale(LC_CTYPE, "fr_CA.UTF-8"), nullptr);

  ScratchDirectory tables;
  tables.write("Text/fr.ttb", "char a 8\n");
  TextTable *table = nullptr;
  EXPECT_EQ(loadRecodingTable(tables.path().c_str(), "auto", &table), 1);
  OwnedTextTable owned(table);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(textTableDotsFor(table, L'a'), 0x80);

  std::setlocale(LC_CTYPE, "C.UTF-8");
  unsetenv("LOCPATH");
  CapturedStderr captured;
  EXPECT_EQ(loadRecodingTable(tables.path().c_str(), "auto", &table), 0);
  EXPECT_NE(captured.text().find("cannot find text table for current locale"), std::string::npos);
}

}  // namespace
