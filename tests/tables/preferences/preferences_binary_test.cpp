// Binary preferences files: the raw record, short files, the status style of
// older files and the upgrades from every older version.
#include <gmock/gmock.h>

#include "tests/support/captured_stream.h"
#include "tests/tables/preferences/preferences_fixture.h"

using testing::HasSubstr;

namespace {

// A record of the given version whose every byte differs from its default.
RecordBytes binaryRecord(unsigned char version) {
  RecordBytes bytes;
  for (size_t offset = 0; offset < bytes.size(); offset += 1) {
    bytes[offset] = static_cast<unsigned char>(defaultRecord[offset] + 100 + offset);
  }
  bytes[0] = 0x05;
  bytes[1] = 0x40;
  bytes[3] = version;
  return bytes;
}

class BinaryPreferencesTest : public PreferencesTest {
 protected:
  // Loads the first count bytes of the record as a file.
  int load(const RecordBytes &bytes, size_t count) {
    const std::string path =
        scratch.write("vornix.prefs", std::string(reinterpret_cast<const char *>(bytes.data()), count));
    return loadPreferencesFile(path.c_str());
  }

  ScratchDirectory scratch;
};

}  // namespace

TEST_F(BinaryPreferencesTest, ACurrentRecordIsTakenAsItIs) {
  const RecordBytes bytes = binaryRecord(6);
  EXPECT_EQ(load(bytes, 88), 1);
  EXPECT_EQ(currentRecord(), bytes);
  EXPECT_EQ(statusFieldsSet, 1);

  // Nothing beyond the record is read.
  std::string longer(reinterpret_cast<const char *>(bytes.data()), bytes.size());
  longer += "trailing bytes";
  EXPECT_EQ(loadPreferencesFile(scratch.write("long.prefs", longer).c_str()), 1);
  EXPECT_EQ(currentRecord(), bytes);

  // A version this build does not know is left alone.
  const RecordBytes newer = binaryRecord(9);
  EXPECT_EQ(load(newer, 88), 1);
  EXPECT_EQ(currentRecord(), newer);
}

TEST_F(BinaryPreferencesTest, VersionZeroGoesThroughEveryUpgrade) {
  RecordBytes bytes = binaryRecord(0);
  bytes[14] = 10;   // screen-cursor-visible-time
  bytes[16] = 64;   // screen-cursor-invisible-time: 256 kept to 8 bits
  bytes[18] = 100;  // capitals-visible-time: 400 kept to 8 bits
  ASSERT_EQ(load(bytes, 88), 1);

  RecordBytes expected = bytes;
  expected[3] = 6;
  expected[17] = expected[19] = expected[21] = 70;  // 0 to 1: the volumes
  expected[13] = expected[15] = 0;                  // 1 to 2: say-line-mode, autospeak
  expected[7] = 1;                                  // 2 to 3: autorepeat and its times
  expected[9] = 50;
  expected[11] = 10;
  expected[14] = 40;
  expected[16] = 0;
  expected[18] = 144;
  for (size_t offset : {20, 22, 24}) expected[offset] = static_cast<unsigned char>(bytes[offset] * 4);
  expected[27] = 0;  // 3 to 4: autorepeat-panning
  expected[5] = 2;   // 4 to 5: touch-sensitivity
  expected[38] = 1;  // 5 to 6: expand-current-word, where the status style was
  EXPECT_EQ(currentRecord(), expected);
}

TEST_F(BinaryPreferencesTest, EachVersionStartsFromItsOwnStep) {
  // Version 4 only gets the last two steps.
  RecordBytes bytes = binaryRecord(4);
  ASSERT_EQ(load(bytes, 88), 1);
  RecordBytes expected = bytes;
  expected[3] = 6;
  expected[5] = 2;
  expected[38] = 1;
  EXPECT_EQ(currentRecord(), expected);
}

TEST_F(BinaryPreferencesTest, AShortVersionTwoFileGetsDefaultsAndItsStatusStyle) {
  RecordBytes bytes = binaryRecord(2);
  bytes[38] = 6;  // status style: wy cy cx
  ASSERT_EQ(load(bytes, 40), 1);

  RecordBytes expected = defaultRecord;
  for (size_t offset = 0; offset < 40; offset += 1) expected[offset] = bytes[offset];
  expected[3] = 6;
  expected[7] = 1;
  expected[9] = 50;
  expected[11] = 10;
  for (size_t offset : {14, 16, 18, 20, 22, 24}) expected[offset] = static_cast<unsigned char>(bytes[offset] * 4);
  expected[27] = 0;
  expected[5] = 2;
  expected[38] = 1;
  expected[48] = STATUS_FIELD_WY;
  expected[49] = STATUS_FIELD_CY;
  expected[50] = STATUS_FIELD_CX;
  EXPECT_EQ(currentRecord(), expected);
  EXPECT_EQ(statusFieldsSet, 1);
}

TEST_F(BinaryPreferencesTest, OnlyAFileWithAllTheStatusFieldsKeepsThem) {
  const struct {
    size_t size;
    unsigned char style;
    std::array<unsigned char, 10> fields;
    unsigned char flag;
  } cases[] = {
      // 57 bytes: the last field is missing, so the style in byte 38 decides.
      {57, 2, {STATUS_FIELD_CWX, STATUS_FIELD_CWY, STATUS_FIELD_DOTS}, 1},
      {57, 0, {}, 0},
      {57, 8, {}, 0},
      // 58 bytes: the file's own fields, whatever byte 38 says.
      {58, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1},
  };

  for (const auto &test : cases) {
    SCOPED_TRACE(test.size);
    SCOPED_TRACE(int(test.style));
    RecordBytes bytes = binaryRecord(6);
    bytes[38] = test.style;
    for (size_t index = 0; index < 10; index += 1) bytes[48 + index] = static_cast<unsigned char>(index + 1);
    loadDefaultPreferences();
    ASSERT_EQ(load(bytes, test.size), 1);

    RecordBytes expected = defaultRecord;
    for (size_t offset = 0; offset < test.size; offset += 1) expected[offset] = bytes[offset];
    for (size_t index = 0; index < 10; index += 1) expected[48 + index] = test.fields[index];
    EXPECT_EQ(currentRecord(), expected);
    EXPECT_EQ(statusFieldsSet, test.flag);
  }
}

TEST_F(BinaryPreferencesTest, TooShortOrUnmarkedFilesAreReadAsText) {
  // 39 bytes with the magic: text, whose first line names nothing known.
  std::string text = "\x05\x40\nlong-press-time 77\n";
  text.resize(39, ' ');
  CapturedStderr captured;
  EXPECT_EQ(loadPreferencesFile(scratch.write("short.prefs", text).c_str()), 1);
  EXPECT_THAT(captured.take(), HasSubstr("unknown preference: \x05\x40\n"));
  RecordBytes expected = defaultRecord;
  expected[9] = 77;
  EXPECT_EQ(currentRecord(), expected);

  // 88 bytes whose magic is wrong in its second byte.
  RecordBytes bytes = binaryRecord(6);
  bytes[1] = 0x41;
  captured.take();
  EXPECT_EQ(load(bytes, 88), 1);
  captured.take();
  EXPECT_EQ(currentRecord(), defaultRecord);
}
