// Loading and saving the preferences file, and where it lies.
#include <gmock/gmock.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>

#include "tests/support/captured_stream.h"
#include "tests/tables/preferences/preferences_fixture.h"

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

std::string fixture(const std::string &name) {
  return std::string(VORNIX_SOURCE_DIR) + "/tests/tables/preferences/fixtures/" + name;
}

// Takes ownership of the text and frees it, so the caller must not use the pointer again. Null
// becomes "(null)", since a std::string cannot be built from a null pointer, and a comparison then
// fails with a readable value.
std::string ownedText(char *text) {
  std::string copy = text ? text : "(null)";
  free(text);
  return copy;
}

// Every setting away from its default, names beyond the value names and a
// full list of status fields included.
void changeEveryRow() {
  for (unsigned index = 0; index < preferenceCount; index += 1) {
    const PreferenceRow *row = &preferenceTable[index];
    // Worked out from the default and not from the current value, so calling this twice gives the
    // same record.
    unsigned char value = row->defaultValue;
    if (row->valueNames) {
      // The next named value, wrapping to 0 after the last: with two names a default of 1 becomes
      // 0. A row with a single name 0 would stay at its default, which the round trip test below
      // would report.
      value = static_cast<unsigned char>((value + 1) % row->valueNames->count);
    } else {
      value = static_cast<unsigned char>(value + 7);
    }
    row->setting[0] = value;
  }
  // These lines come after the loop, which would overwrite them. 7 has no value name, so it must
  // be saved as a number.
  prefs.brailleFirmness = 7;
  prefs.longPressTime = 255;
  // 15 down to 6: none is 0, which would end the list early.
  for (unsigned index = 0; index < 10; index += 1) prefs.statusFields[index] = static_cast<unsigned char>(15 - index);
}

std::vector<std::string> filesIn(const std::string &directory) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename());
  // The iterator's order is unspecified, and callers compare the whole list to show that no extra
  // file was left behind.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST_F(PreferencesTest, DefaultsAreSavedAsCommentedText) {
  ScratchDirectory scratch;
  const std::string path = scratch.file("vornix.prefs");
  CapturedStderr captured;
  EXPECT_EQ(savePreferencesFile(path.c_str()), 1);
  EXPECT_EQ(captured.take(), "");
  // Compared byte for byte, comments included, so a changed default or comment needs the fixture
  // changed too.
  EXPECT_EQ(readWholeFile(path), readWholeFile(fixture("defaults.prefs")));
  EXPECT_EQ(filesIn(scratch.path()), std::vector<std::string>{"vornix.prefs"});
}

TEST_F(PreferencesTest, SavedTextLoadsBackToTheSameRecord) {
  ScratchDirectory scratch;
  const std::string path = scratch.file("vornix.prefs");
  changeEveryRow();
  const RecordBytes changed = currentRecord();
  // Offsets 0, 1 and 3 are the magic and the version, which no row owns. Any other byte equal to
  // its default would let a setting that is never saved pass the round trip unnoticed.
  for (size_t offset = 2; offset < PREFERENCES_SIZE; offset += 1) {
    if (offset != 3) {
      EXPECT_NE(changed[offset], defaultRecord[offset]) << "byte " << offset;
    }
  }

  ASSERT_EQ(savePreferencesFile(path.c_str()), 1);
  const std::string text = readWholeFile(path);
  EXPECT_THAT(text, HasSubstr("\nbraille-firmness 7\n"));
  EXPECT_THAT(text, HasSubstr("\nstatus-fields generic cxya wxya time letter dots sn cwy cwx cy\n"));

  loadDefaultPreferences();
  CapturedStderr captured;
  EXPECT_EQ(loadPreferencesFile(path.c_str()), 1);
  EXPECT_EQ(captured.take(), "");
  EXPECT_EQ(currentRecord(), changed);
  EXPECT_EQ(statusFieldsSet, 1);

  // A list shorter than ten ends at its first 0 and loads the same way.
  memset(prefs.statusFields, 0, sizeof(prefs.statusFields));
  prefs.statusFields[0] = STATUS_FIELD_WXY;
  prefs.statusFields[1] = STATUS_FIELD_TIME;
  const RecordBytes shorter = currentRecord();
  ASSERT_EQ(savePreferencesFile(path.c_str()), 1);
  EXPECT_THAT(readWholeFile(path), HasSubstr("\nstatus-fields wxy time\n"));
  loadDefaultPreferences();
  EXPECT_EQ(loadPreferencesFile(path.c_str()), 1);
  EXPECT_EQ(currentRecord(), shorter);
}

TEST_F(PreferencesTest, TextAppliesOnTopOfTheDefaults) {
  ScratchDirectory scratch;
  // A byte order mark, CRLF and LF line ends and a last line without a newline are all accepted
  // here, and the refused settings do not stop the lines around them.
  const std::string path = scratch.write("vornix.prefs",
                                         "\xEF\xBB\xBF# written by hand\r\n"
                                         "autorepeat-delay 30\r\n"
                                         "tune-device pcm\n"
                                         "Autorepeat no\n"
                                         "status-fields wxy time bogus");
  // The settings start out changed, so defaults in the result show that the load reset the record
  // before applying the lines.
  changeEveryRow();

  CapturedStderr captured;
  EXPECT_EQ(loadPreferencesFile(path.c_str()), 1);
  const std::string log = captured.take();
  EXPECT_THAT(log, HasSubstr("unknown preference: Autorepeat\n"));
  EXPECT_THAT(log, HasSubstr("invalid preference setting: status-fields bogus\n"));

  RecordBytes expected = defaultRecord;
  expected[9] = 30;
  expected[31] = TUNE_DEVICE_PCM;
  expected[48] = STATUS_FIELD_WXY;
  expected[49] = STATUS_FIELD_TIME;
  EXPECT_EQ(currentRecord(), expected);

  // An empty file is text too: the defaults alone.
  changeEveryRow();
  EXPECT_EQ(loadPreferencesFile(scratch.write("empty.prefs", "").c_str()), 1);
  EXPECT_EQ(currentRecord(), defaultRecord);
}

TEST_F(PreferencesTest, MissingAndUnreadableFilesAreNotLoaded) {
  ScratchDirectory scratch;
  changeEveryRow();
  const RecordBytes changed = currentRecord();

  CapturedStderr captured;
  // A missing file gives 0 without a word, while the directory below gives 0 and a message.
  EXPECT_EQ(loadPreferencesFile(scratch.file("none.prefs").c_str()), 0);
  EXPECT_EQ(captured.take(), "");

  // A directory opens but cannot be read.
  const std::string directory = scratch.file("folder.prefs");
  fs::create_directory(directory);
  captured.take();
  EXPECT_EQ(loadPreferencesFile(directory.c_str()), 0);
  EXPECT_THAT(captured.take(), HasSubstr("cannot read preferences file: " + directory + ": Is a directory\n"));
  // Neither failure may touch the record: the changed values, not the defaults, must still be
  // there.
  EXPECT_EQ(currentRecord(), changed);
}

TEST_F(PreferencesTest, TheOverrideCopyIsTheOneLoadedAndReplaced) {
  ScratchDirectory elsewhere;
  const std::string asked = elsewhere.file("vornix.prefs");
  const std::string copy = home.directory().write("config/vornix/vornix.prefs", "autorepeat no\n");

  // Nothing exists at the path asked for, so the 1 and the setting come from the file of the same
  // name in the override directory.
  EXPECT_EQ(loadPreferencesFile(asked.c_str()), 1);
  EXPECT_EQ(prefs.autorepeat, 0);

  prefs.autorepeat = 1;
  prefs.midiVolume = 99;
  ASSERT_EQ(savePreferencesFile(asked.c_str()), 1);
  // The save follows the same rule as the load: it replaces the copy and creates nothing at the
  // path asked for.
  EXPECT_FALSE(fs::exists(asked));
  EXPECT_THAT(readWholeFile(copy), HasSubstr("\nmidi-volume 99\n"));
  EXPECT_EQ(filesIn(home.configHome() + "/vornix"), std::vector<std::string>{"vornix.prefs"});
}

TEST_F(PreferencesTest, SavingKeepsLinksAndModesAndMakesDirectories) {
  ScratchDirectory scratch;
  const std::string target = scratch.write("real/vornix.prefs", "old\n");
  chmod(target.c_str(), 0640);
  const std::string link = scratch.file("vornix.prefs");
  fs::create_symlink(target, link);

  ASSERT_EQ(savePreferencesFile(link.c_str()), 1);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readWholeFile(target), readWholeFile(fixture("defaults.prefs")));
  struct stat status;
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  // The mask drops the file type bits of st_mode. The mode has to survive although the contents
  // are replaced.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(filesIn(scratch.file("real")), std::vector<std::string>{"vornix.prefs"});

  // A link to a file not yet there makes that file.
  const std::string dangling = scratch.file("dangling.prefs");
  // The target is relative, so it is resolved from the link's own directory, and "later" does not
  // exist yet: the save has to create it too.
  fs::create_symlink("later/new.prefs", dangling);
  CapturedStderr captured;
  ASSERT_EQ(savePreferencesFile(dangling.c_str()), 1);
  captured.take();
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(readWholeFile(scratch.file("later/new.prefs")), readWholeFile(fixture("defaults.prefs")));

  const std::string nested = scratch.file("a/b/vornix.prefs");
  captured.take();
  ASSERT_EQ(savePreferencesFile(nested.c_str()), 1);
  EXPECT_THAT(captured.take(), HasSubstr("directory created: " + scratch.file("a/b")));
  EXPECT_EQ(readWholeFile(nested), readWholeFile(fixture("defaults.prefs")));
}

TEST_F(PreferencesTest, AFailedSaveLeavesTheOldFile) {
  ScratchDirectory scratch;
  const std::string path = scratch.write("vornix.prefs", "autorepeat no\n");

  // Files may grow to 100 bytes only: the writes fail part way through.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 100;
  // SIGXFSZ would end the process by default; ignored, it lets the write fail with EFBIG, the
  // "File too large" of the message.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  CapturedStderr captured;
  int result = savePreferencesFile(path.c_str());
  const std::string log = captured.take();
  // The limit and the handler apply to the whole process, so both are put back before the test can
  // end and others run.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(result, 0);
  EXPECT_THAT(log, HasSubstr("cannot write to preferences file: " + path + ": File too large\n"));
  EXPECT_EQ(readWholeFile(path), "autorepeat no\n");
  EXPECT_EQ(filesIn(scratch.path()), std::vector<std::string>{"vornix.prefs"});
}

TEST_F(PreferencesTest, DevicesAreWrittenDirectly) {
  CapturedStderr captured;
  EXPECT_EQ(savePreferencesFile("/dev/full"), 0);
  EXPECT_THAT(captured.take(), HasSubstr("cannot write to preferences file: /dev/full: No space left on device\n"));

  EXPECT_EQ(savePreferencesFile("/dev/null"), 1);
  struct stat status;
  ASSERT_EQ(stat("/dev/null", &status), 0);
  // A save that renamed a new file over the path would have left a regular file here.
  EXPECT_TRUE(S_ISCHR(status.st_mode));
}

TEST_F(PreferencesTest, ThePathLiesInThePreferencesOrPrimaryOverrideDirectory) {
  EXPECT_EQ(ownedText(makePreferencesPath(nullptr)), home.configHome() + "/vornix/vornix.prefs");
  EXPECT_EQ(ownedText(makePreferencesPath("other.prefs")), home.configHome() + "/vornix/other.prefs");

  ScratchDirectory scratch;
  const std::string directory = scratch.file("prefs");
  setPreferencesDirectory(directory.c_str());
  CapturedStderr captured;
  EXPECT_EQ(ownedText(makePreferencesPath(nullptr)), directory + "/vornix.prefs");
  EXPECT_THAT(captured.take(), HasSubstr("directory created: " + directory));
  EXPECT_TRUE(fs::is_directory(directory));
  setPreferencesDirectory(nullptr);

  unsetenv("HOME");
  unsetenv("XDG_CONFIG_HOME");
  resetOverrideDirectories();
  captured.take();
  EXPECT_EQ(makePreferencesPath(nullptr), nullptr);
  EXPECT_THAT(captured.take(), HasSubstr("no primary override directory"));
}
