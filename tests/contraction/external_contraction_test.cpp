// The external contraction program, run for real: a small shell script
// records each request it is sent and answers with the lines of a file the
// test writes, so each case can say exactly what the program answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "contraction/braille_ascii.h"
#include "contraction/contract_text.h"
#include "contraction/contraction_table.h"
#include "contraction/external_contraction.h"
#include "tables/preferences/preferences.h"
#include "tables/text/text_table.h"
#include "tables/text/text_table_compiler.h"
#include "tests/support/captured_stream.h"
#include "tests/support/scratch.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

// The cells are cut to those written, while offsets keeps one entry for each input character,
// consumed or not.
struct Result {
  std::vector<unsigned char> cells;
  std::vector<int> offsets;
  int consumed;
};

// Makes no checks of its own. An offset that the translator leaves alone stays at -7, a value that
// no expected list below contains, so a skipped entry shows up in the comparison.
Result contract(ContractionTable *table, const std::wstring &text, int outputSize, int cursor = -1) {
  Result result;
  result.cells.resize(static_cast<size_t>(outputSize));
  result.offsets.assign(text.size(), -7);
  result.consumed = static_cast<int>(text.size());
  int written = outputSize;
  contractText(table, text.data(), &result.consumed, result.cells.data(), &written, result.offsets.data(), cursor);
  result.cells.resize(static_cast<size_t>(written));
  return result;
}

// A final line break adds no empty line: "a\nb\n" gives "a" and "b". A last line without a break
// is kept too, because substr cuts the huge count made from npos down to the rest of the text.
// Counting starts and comparing requests both rely on this.
std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::string::size_type start = 0;
  while (start < text.size()) {
    const std::string::size_type end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Each test works with three files in its own scratch directory: "starts" and "requests", which
// the program appends to, and "answer", which the test writes. Tables are local to the test
// bodies, so they are destroyed before scratch_ removes the directory that their program uses.
class ExternalContraction : public testing::Test {
 protected:
  void SetUp() override {
    // The whole structure is saved because the defaults are then loaded over it, and TearDown puts
    // it back for tests outside this fixture.
    saved_ = prefs;
    loadDefaultPreferences();
    // Set after the defaults are loaded, so that the value 0 holds whatever the default is. The
    // expected requests count on it.
    prefs.expandCurrentWord = 0;
    // An empty "brf" line is a complete response, so a test that never calls answer still gets its
    // translations finished.
    answer("brf=\n");
  }

  void TearDown() override { prefs = saved_; }

  // The program: notes each start and each request line, and answers the
  // last line of a request with the answer file as it is at that moment.
  std::string writeProgram(const std::string &body) {
    const std::string path = scratch_.write("program.sh", "#!/bin/sh\n" + body);
    // The path is started as a program, which needs execute permission.
    chmod(path.c_str(), 0755);
    return path;
  }

  // Appending with >> keeps the records of earlier requests and of earlier starts. "IFS=" and "-r"
  // make the shell keep outer blanks and backslashes, so each request line is recorded as it was
  // sent. Only the "text=" line prints the answer file, because it is the last line of a request;
  // the file is read anew each time, so a test may change it between translations.
  OwnedContractionTable startRecordingProgram() {
    const std::string path = writeProgram("echo started >>'" + scratch_.file("starts") +
                                          "'\n"
                                          "while IFS= read -r line; do\n"
                                          "  printf '%s\\n' \"$line\" >>'" +
                                          scratch_.file("requests") +
                                          "'\n"
                                          "  case $line in text=*) cat '" +
                                          scratch_.file("answer") +
                                          "' ;; esac\n"
                                          "done\n");
    // Compiling a table from this path starts the program, which then serves one translation after
    // another.
    return OwnedContractionTable(compileContractionTable(path.c_str()));
  }

  void answer(const std::string &lines) { scratch_.write("answer", lines); }
  // Reading this after contract has returned is free of races: the program records the "text="
  // line before it prints the answer that contract waits for.
  std::vector<std::string> requests() { return linesOf(readWholeFile(scratch_.file("requests"))); }
  // Counts runs of the program, not requests: a program that stays alive over several translations
  // counts once.
  size_t starts() { return linesOf(readWholeFile(scratch_.file("starts"))).size(); }

  ScratchDirectory scratch_;
  Preferences saved_{};
};

// The cursor is sent counted from one: index 1 becomes 2, and the default of -1, no cursor,
// becomes 0. An empty text is still sent as a request of its own.
TEST_F(ExternalContraction, RequestCarriesCursorPreferencesRoomAndText) {
  OwnedContractionTable table = startRecordingProgram();
  ASSERT_TRUE(table);
  prefs.capitalizationMode = CAPITALIZATION_MODE_DOT7;
  prefs.expandCurrentWord = 1;

  // The text mixes one, two and three byte UTF-8 characters and contains a blank, so both encoding
  // and blanks are checked in the "text=" line.
  contract(table.get(), L"Ab\u00e9 \u2800", 20, 1);
  // The preferences change between two calls on the same table. The second request shows the new
  // values although the program was started only once, so they must be read for each request and
  // not when the table is compiled.
  prefs.expandCurrentWord = 0;
  prefs.capitalizationMode = CAPITALIZATION_MODE_NONE;
  const Result empty = contract(table.get(), L"", 3);

  EXPECT_THAT(requests(), ElementsAre("cursor-position=2", "expand-current-word=1", "capitalization-mode=2",
                                      "maximum-length=20", "text=Ab\xc3\xa9 \xe2\xa0\x80",  //
                                      "cursor-position=0", "expand-current-word=0", "capitalization-mode=0",
                                      "maximum-length=3", "text="));
  EXPECT_EQ(empty.consumed, 0);
  EXPECT_THAT(empty.cells, IsEmpty());
  EXPECT_EQ(starts(), 1u);
}

// The cells of "brf" values in each capitalization mode.
struct BrfCase {
  const char *name;
  unsigned char mode;
  const char *value;
  // The output size in cells given to the translator, which may be smaller than the value is long.
  int room;
  std::vector<unsigned char> cells;
};

class BrfResponse : public ExternalContraction, public testing::WithParamInterface<BrfCase> {};

TEST_P(BrfResponse, GivesBrailleAsciiCells) {
  const BrfCase &example = GetParam();
  OwnedContractionTable table = startRecordingProgram();
  ASSERT_TRUE(table);
  // Set after the table exists, which works because the mode is looked up when the answer is
  // turned into cells.
  prefs.capitalizationMode = example.mode;
  answer(std::string("brf=") + example.value + "\n");

  const Result result = contract(table.get(), L"abc", example.room);
  EXPECT_THAT(result.cells, ElementsAreArray(example.cells));
  // No case sends "consumed-length", so the whole input counts as consumed, even where the room of
  // 2 cuts "ABCD" down to two cells.
  EXPECT_EQ(result.consumed, 3);
}

// Dot 7 is the bit 0x40: "A" is 0x01 and becomes 0x41 in dot 7 mode. The sign mode adds no capital
// sign to the program's cells, so "ABC" gives the same three cells as with no marking. Each folded
// character lies 0x20 above its partner, as '{' (0x7B) does above '[' (0x5B), and gets the plain
// cell without dot 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrfResponse,
    testing::Values(
        BrfCase{"CapitalsWithDot7", CAPITALIZATION_MODE_DOT7, "ABC", 10, {0x41, 0x43, 0x49}},
        BrfCase{"CapitalsWithSigns", CAPITALIZATION_MODE_SIGN, "ABC", 10, {0x01, 0x03, 0x09}},
        BrfCase{"CapitalsUnmarked", CAPITALIZATION_MODE_NONE, "ABC", 10, {0x01, 0x03, 0x09}},
        BrfCase{"SmallLettersNeverDot7", CAPITALIZATION_MODE_DOT7, "abc", 10, {0x01, 0x03, 0x09}},
        // ` { | } ~ DEL fold onto @ [ \ ] ^ _.
        BrfCase{"FoldedCharacters", CAPITALIZATION_MODE_DOT7, "`{|}~\x7f", 10, {0x08, 0x2A, 0x33, 0x3B, 0x18, 0x38}},
        BrfCase{"ControlsAndHighBytesEmpty", CAPITALIZATION_MODE_DOT7, "\t\x80\xff#", 10, {0x00, 0x00, 0x00, 0x3C}},
        BrfCase{"CellsBeyondRoomDropped", CAPITALIZATION_MODE_SIGN, "ABCD", 2, {0x01, 0x03}}),
    [](const testing::TestParamInfo<BrfCase> &info) { return std::string(info.param.name); });

// The program's code is the one BRF files use: the shipped Braille ASCII
// text table says the same for all 64 characters.
TEST(BrailleAscii, AgreesWithTheShippedBrfTextTable) {
  const std::string path = std::string(VORNIX_SOURCE_DIR) + "/data/tables/Text/brf.ttb";
  OwnedTextTable table(buildTextTable(path.c_str()));
  ASSERT_TRUE(table);
  // The code covers 0x20 to 0x5F, which are the 64 characters, one for each pattern of six dots.
  for (unsigned character = 0x20; character <= 0x5F; character += 1) {
    EXPECT_EQ(brailleAsciiCell(static_cast<unsigned char>(character)),
              textTableDotsFor(table.get(), static_cast<Character>(character)))
        << "character " << static_cast<char>(character);
  }
  // The neighbours on both sides give an empty cell. Since '`' (0x60) in a response gives 0x08,
  // the folding has to happen before this lookup and is not part of it.
  EXPECT_EQ(brailleAsciiCell(0x1F), 0);
  EXPECT_EQ(brailleAsciiCell(0x60), 0);
}

// "consumed-length" and "output-offsets" for the three characters "a b".
struct LengthCase {
  const char *name;
  // Response lines sent ahead of "brf", each with its own line break.
  const char *lines;
  int consumed;
  std::vector<int> offsets;
  // How many complaints the response must cause. A refused line must be reported but must not
  // spoil the rest of the response.
  int warnings;
};

class LengthResponse : public ExternalContraction, public testing::WithParamInterface<LengthCase> {};

TEST_P(LengthResponse, SetsConsumedAndOffsetsWithinBounds) {
  const LengthCase &example = GetParam();
  OwnedContractionTable table = startRecordingProgram();
  ASSERT_TRUE(table);
  // The "brf" line goes last because it completes a response; lines behind it would be left for
  // the next one.
  answer(std::string(example.lines) + "brf=ABCD\n");

  CapturedStderr captured;
  const Result result = contract(table.get(), L"a b", 4);
  const std::string messages = captured.take();

  EXPECT_EQ(result.consumed, example.consumed);
  EXPECT_THAT(result.offsets, ElementsAreArray(example.offsets));
  size_t warnings = 0;
  // Counts the complaints by searching again from one character past the start of each match.
  for (std::string::size_type at = 0;
       (at = messages.find("unexpected external contraction response", at)) != std::string::npos; at += 1) {
    warnings += 1;
  }
  EXPECT_EQ(warnings, static_cast<size_t>(example.warnings)) << messages;
}

// With the input "a b" and room for 4 cells, offsets may run from 0 to 3. In ConsumedPart one
// character is reported, the blank at index 1 is added to make 2, and the characters from index 1
// on get 4, just behind the last cell. A repeated offset becomes -1, so 0,0,2 gives 0,-1,2. A bad
// offset ends its list: 2,1 keeps the 2, and the others stay at -1. A refused length leaves all 3
// characters consumed.
INSTANTIATE_TEST_SUITE_P(
    Cases, LengthResponse,
    testing::Values(LengthCase{"Defaults", "", 3, {0, -1, -1}, 0},
                    // The blank behind the consumed part goes with it.
                    LengthCase{"ConsumedPart", "consumed-length=1\n", 2, {0, 4, 4}, 0},
                    LengthCase{"ConsumedInHex", "consumed-length=0x3\n", 3, {0, -1, -1}, 0},
                    LengthCase{"ConsumedZeroRefused", "consumed-length=0\n", 3, {0, -1, -1}, 1},
                    LengthCase{"ConsumedBeyondInputRefused", "consumed-length=4\n", 3, {0, -1, -1}, 1},
                    LengthCase{"SharedCellsGetMinusOne", "output-offsets=0,0,2\n", 3, {0, -1, 2}, 0},
                    LengthCase{"ExtraOffsetsIgnored", "output-offsets=0,1,2,3,3\n", 3, {0, 1, 2}, 0},
                    LengthCase{"FallingOffsetRefusedAfterEarlierOnes", "output-offsets=2,1\n", 3, {2, -1, -1}, 1},
                    LengthCase{"OffsetBeyondBufferRefused", "output-offsets=0,4\n", 3, {0, -1, -1}, 1},
                    LengthCase{"OffsetNotANumberRefused", "output-offsets=0,x\n", 3, {0, -1, -1}, 1},
                    LengthCase{"LineWithoutEqualsSign", "no equals sign\n", 3, {0, -1, -1}, 1},
                    LengthCase{"UnknownProperty", "BRF=A\n", 3, {0, -1, -1}, 1}),
    [](const testing::TestParamInfo<LengthCase> &info) { return std::string(info.param.name); });

// Lines after "brf" belong to the next response.
TEST_F(ExternalContraction, LinesAfterBrfAreReadWithTheNextResponse) {
  OwnedContractionTable table = startRecordingProgram();
  ASSERT_TRUE(table);
  // One request is answered with two complete responses. The first translation stops reading at
  // "brf=A", and the second gets the waiting "brf=B" (0x03) instead of the first line of its own
  // answer.
  answer("brf=A\nbrf=B\n");

  EXPECT_THAT(contract(table.get(), L"x", 4).cells, ElementsAre(0x01));
  EXPECT_THAT(contract(table.get(), L"y", 4).cells, ElementsAre(0x03));
}

// A program that ends without answering: the text table's dots stand in,
// and the next translation starts the program again.
TEST_F(ExternalContraction, FailedProgramFallsBackAndIsStartedAgain) {
  // Reading one line keeps the program alive until a request arrives, so the failure shows as a
  // missing answer and not as a failed write.
  const std::string path = writeProgram("echo started >>'" + scratch_.file("starts") + "'\nread line\nexit 0\n");
  OwnedContractionTable table(compileContractionTable(path.c_str()));
  ASSERT_TRUE(table);

  CapturedStderr captured;
  const Result first = contract(table.get(), L"ab", 4);
  const Result second = contract(table.get(), L"cd", 4);
  const std::string messages = captured.take();

  // The fallback gives one cell for each character, which is also why the offsets simply count up.
  EXPECT_THAT(first.cells,
              ElementsAre(textTableDotsFor(currentTextTable, 'a'), textTableDotsFor(currentTextTable, 'b')));
  EXPECT_THAT(first.offsets, ElementsAre(0, 1));
  EXPECT_EQ(second.consumed, 2);
  // The first start belongs to compiling the table, the second to translating "cd" after the first
  // run had ended.
  EXPECT_EQ(starts(), 2u);
  EXPECT_THAT(messages, HasSubstr("incomplete external contraction response: " + path));
}

// A program that has already gone when the request is written: the write
// fails with EPIPE rather than a signal that would end this process.
TEST_F(ExternalContraction, ProgramGoneBeforeTheRequestIsNoSignal) {
  const std::string path = writeProgram("exit 0\n");
  OwnedContractionTable table(compileContractionTable(path.c_str()));
  ASSERT_TRUE(table);

  // Wait for it to become a zombie, so the write cannot win the race.
  const std::string state = "/proc/" + std::to_string(table->data.external.processIdentifier) + "/stat";
  // Waits at most about 5 seconds, 500 tries of 10 milliseconds. The file is opened again on each
  // try to get the current state.
  for (int tries = 0; tries < 500; tries += 1) {
    std::ifstream stream(state);
    std::string pid, name, status;
    stream >> pid >> name >> status;
    if (status == "Z") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  CapturedStderr captured;
  const Result result = contract(table.get(), L"ab", 4);
  // A zombie has closed its end of the pipe, so the write reports a broken pipe. That this line is
  // reached at all shows that the signal did not end the test.
  EXPECT_THAT(captured.take(), HasSubstr("external contraction output error: " + path + ": Broken pipe"));
  EXPECT_EQ(result.consumed, 2);
  // With the flag cleared, the table no longer counts on the dead program.
  EXPECT_FALSE(table->data.external.started);
}

// A line break would end the request early: such a text is not sent, the
// text table answers, and the program goes on running.
TEST_F(ExternalContraction, TextWithLineBreakIsNotSent) {
  OwnedContractionTable table = startRecordingProgram();
  ASSERT_TRUE(table);
  answer("brf=A\n");

  // Both kinds of line break are tried first, so the later request for "ab" shows that neither of
  // them harmed the running program.
  const Result broken = contract(table.get(), L"a\nb", 4);
  const Result carriageReturn = contract(table.get(), L"a\rb", 4);
  const Result sent = contract(table.get(), L"ab", 4);

  // Three characters give three cells, the break included, where the program's answer would have
  // given one.
  EXPECT_EQ(broken.cells.size(), 3u);
  EXPECT_EQ(carriageReturn.cells.size(), 3u);
  EXPECT_THAT(sent.cells, ElementsAre(0x01));
  // Only the last text reached the program. The capitalization mode of 1 is the default loaded in
  // SetUp.
  EXPECT_THAT(requests(), ElementsAre("cursor-position=0", "expand-current-word=0", "capitalization-mode=1",
                                      "maximum-length=4", "text=ab"));
  EXPECT_EQ(starts(), 1u);
}

TEST_F(ExternalContraction, DestroyingTheTableReapsTheProgram) {
  OwnedContractionTable table = startRecordingProgram();
  ASSERT_TRUE(table);
  // Copied now because the table that holds it is gone after the reset.
  const pid_t child = table->data.external.processIdentifier;
  // waitpid gives 0 and negative numbers a different meaning, a group of children or any child, so
  // such a value would make the check below meaningless.
  ASSERT_GT(child, 0);

  table.reset();
  errno = 0;
  // An exited child still waiting to be collected would give its process number, and a running one
  // would give 0. Only a child that has already been collected gives -1 with ECHILD.
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The execute permission is set, so it is the content, neither a binary nor a script with a "#!"
// line, that keeps the file from starting. The failure has to show while compiling, as a null
// table, and not at the first translation.
TEST_F(ExternalContraction, ProgramThatCannotBeRunGivesNoTable) {
  const std::string path = scratch_.write("garbage", "not a program\n");
  chmod(path.c_str(), 0755);

  CapturedStderr captured;
  EXPECT_EQ(compileContractionTable(path.c_str()), nullptr);
  EXPECT_THAT(captured.take(), HasSubstr("cannot start host command: " + path));
}

}  // namespace
