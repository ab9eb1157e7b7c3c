/*
 * Tests ReadSettings and WriteSettings against real files, with each test moved into its own fresh
 * temporary directory because the settings file is looked up in Vantor below the current
 * directory. The fixture writes and reads the file's bytes directly, and records are compared byte
 * for byte with FlashDownloadSettings{} or an edited copy of it. The cases cover creating a
 * missing file that must equal a committed golden file, round trips, how the INI reader treats odd
 * values and parse errors, what a write keeps of other content, an unwritable location, and the
 * global record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "StagePaths.h"
#include "driverconfig/DownloadSettings.h"
#include "driverconfig/DriverConfig.h"
#include "platform/FilePath.h"

namespace {

using testsupport::Join;
namespace fs = std::filesystem;

// Each test runs in a fresh current directory, where the settings live.
class SettingsTest : public testing::Test {
protected:
  void SetUp() override {
    // The previous directory is saved so TearDown can return to it before deleting the temporary
    // one.
    saved_ = fs::current_path();
    dir_ = testsupport::MakeTempDir("settings");
    fs::current_path(platform::PathFromAnsi(dir_));
  }
  void TearDown() override {
    // Leaving the temporary directory first means remove_all is not asked to delete the current
    // directory; errors are ignored so cleanup never fails a test.
    fs::current_path(saved_);
    std::error_code ignored;
    fs::remove_all(platform::PathFromAnsi(dir_), ignored);
  }
  // Same relative location as the code under test, but absolute, so the test can read the file
  // wherever it stands.
  std::string SettingsPath() const { return Join(Join(dir_, "Vantor"), "DebugSettings.ini"); }
  void WriteSettingsFile(const std::string& bytes) const {
    // create_directories succeeds when Vantor already exists, so a test may write the file more
    // than once.
    fs::create_directories(platform::PathFromAnsi(Join(dir_, "Vantor")));
    testsupport::WriteFile(SettingsPath(), bytes);
  }
  std::string ReadSettingsFile() const { return testsupport::ReadFile(SettingsPath()); }
  static std::string Golden() {
    return testsupport::ReadFile(
        Join(testsupport::SourceDir(),
             Join("driverconfig", Join("tests", Join("fixtures", "DebugSettings.golden.ini")))));
  }

  fs::path saved_;
  std::string dir_;
};

// Compares the records byte for byte rather than field by field.
bool SameRecord(const FlashDownloadSettings& a, const FlashDownloadSettings& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// With no file present, ReadSettings writes one from the record's current values, returns true and
// leaves the record as it was.
TEST_F(SettingsTest, MissingFileIsCreatedWithLoadValues) {
  FlashDownloadSettings settings;
  EXPECT_TRUE(ReadSettings(settings));
  EXPECT_TRUE(SameRecord(settings, FlashDownloadSettings{}));
  // The same bytes on every build: the committed golden file.
  const std::string golden = Golden();
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(ReadSettingsFile(), golden);
}

// The record is zeroed and given two flags the golden file contradicts, so matching the load
// values afterwards shows every key in the file was read and applied.
TEST_F(SettingsTest, FileWrittenBySomeBuildReadsBackIdentically) {
  WriteSettingsFile(Golden());
  FlashDownloadSettings settings;
  std::memset(static_cast<void*>(&settings), 0, sizeof settings);
  settings.Erase_Sectios = settings.Do_Not_Erase = true;
  EXPECT_TRUE(ReadSettings(settings));
  EXPECT_TRUE(SameRecord(settings, FlashDownloadSettings{}));
}

// The written file holds only section Option, in key-table order with CRLF line ends;
// Do_Not_Erase, Program and Reset_and_Run keep their load values false, true, true.
TEST_F(SettingsTest, ChangedRecordRoundTrips) {
  FlashDownloadSettings written;
  written.VDD = 0;
  written.Erase_Full_Chip = false;
  written.Erase_Sectios = true;
  written.Erase_Full_Eeprom = true;
  written.EEDo_Not_Erase = false;
  written.Verify = false;
  written.Clkfrequency = 1;
  written.Info_enable = true;
  EXPECT_EQ(WriteSettings(written), IniOk);
  EXPECT_EQ(ReadSettingsFile(),
            "[Option]\r\nVDD=0\r\nErase_Full_Chip=false\r\nErase_Sectios=true\r\n"
            "Do_Not_Erase=false\r\nErase_Full_Eeprom=true\r\n"
            "EEDo_Not_Erase=false\r\nProgram=true\r\nVerify=false\r\n"
            "Reset_and_Run=true\r\nClkfrequency=1\r\nInfo_enable=true\r\n");
  FlashDownloadSettings read;
  EXPECT_TRUE(ReadSettings(read));
  EXPECT_TRUE(SameRecord(read, written));
}

// One file to read, plus the edits that turn a default record into the record that reading this
// file must yield.
struct ReadCase {
  const char* name;
  const char* file;
  void (*expect)(FlashDownloadSettings&); // applied to the load values
};
class ReadSettingsTest : public SettingsTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(ReadSettingsTest, FillsRecord) {
  WriteSettingsFile(GetParam().file);
  FlashDownloadSettings settings;
  EXPECT_TRUE(ReadSettings(settings));
  FlashDownloadSettings expected;
  // expect starts from the load values, so a case lists only the fields its file changes.
  GetParam().expect(expected);
  EXPECT_TRUE(SameRecord(settings, expected));
  // Reading never rewrites an existing file.
  EXPECT_EQ(ReadSettingsFile(), GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSettingsTest,
    testing::Values(
        // A missing integer reads as 0 ("3.3V"), not the load value 1.
        ReadCase{"MissingVddIsZero", "[Option]\nProgram=true\n",
                 [](FlashDownloadSettings& s) { s.VDD = 0; }},
        ReadCase{"EmptyFileZeroesIntegersOnly", "", [](FlashDownloadSettings& s) { s.VDD = 0; }},
        ReadCase{"FlagsInCapitalsAndDigits",
                 "[Option]\nVDD=1\nProgram=FALSE\nVerify=0\nErase_Sectios=TRUE\nInfo_enable=1\n",
                 [](FlashDownloadSettings& s) {
                   // GetBool takes TRUE, FALSE, 1 and 0 as well as lower-case words.
                   s.Program = false;
                   s.Verify = false;
                   s.Erase_Sectios = true;
                   s.Info_enable = true;
                 }},
        ReadCase{"UnknownFlagTextKeepsValue", "[Option]\nVDD=1\nProgram=no\nVerify=yes\n",
                 [](FlashDownloadSettings&) {}},
        ReadCase{"KeysOfOtherSectionIgnored", "[Other]\nVDD=1\nProgram=false\n[Option]\nVDD=1\n",
                 [](FlashDownloadSettings&) {}},
        ReadCase{"ParseErrorStopsAtBadLine",
                 "[Option]\nVDD=1\nVerify=false\nbad line\nProgram=false\n",
                 [](FlashDownloadSettings& s) { s.Verify = false; }},
        ReadCase{"NumbersAsTheCLibraryReadsThem", "[Option]\nVDD= -1\nClkfrequency=1x\n",
                 [](FlashDownloadSettings& s) {
                   // The leading blank and the trailing x do not stop the number: -1 and 1 are
                   // read.
                   s.VDD = -1;
                   s.Clkfrequency = 1;
                 }}),
    [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// Same rule with CRLF line ends: a capitalised TRUE still sets the flag that started out false.
TEST_F(SettingsTest, ProgramInCapitalsSetsFlag) {
  WriteSettingsFile("[Option]\r\nProgram=TRUE\r\n");
  FlashDownloadSettings settings;
  settings.Program = false;
  ReadSettings(settings);
  EXPECT_TRUE(settings.Program);
}

// The write keeps other sections, unknown keys and the comments above them, rewrites own keys in
// place, appends the missing ones after the last key of Option and before [Later], drops comment
// lines directly above rewritten keys, and writes trailing comments without the blank after '#'.
TEST_F(SettingsTest, WriteKeepsOtherContentAndDropsCommentsAboveOwnKeys) {
  WriteSettingsFile("# written by hand\r\n"
                    "[Extra]\r\n"
                    "keep=1 # right\r\n"
                    "\r\n"
                    "[Option]\r\n"
                    "# about VDD\r\n"
                    "VDD=0\r\n"
                    "# own key\r\n"
                    "Mine=42\r\n"
                    "# about Verify\r\n"
                    "Verify=false # kept on the line\r\n"
                    "[Later]\r\n"
                    "x=y\r\n");
  FlashDownloadSettings settings; // load values
  EXPECT_EQ(WriteSettings(settings), IniOk);
  EXPECT_EQ(ReadSettingsFile(), "# written by hand\r\n"
                                "[Extra]\r\n"
                                "keep=1 #right\r\n"
                                "\r\n"
                                "[Option]\r\n"
                                "VDD=1\r\n"
                                "# own key\r\n"
                                "Mine=42\r\n"
                                "Verify=true #kept on the line\r\n"
                                "Erase_Full_Chip=true\r\n"
                                "Erase_Sectios=false\r\n"
                                "Do_Not_Erase=false\r\n"
                                "Erase_Full_Eeprom=false\r\n"
                                "EEDo_Not_Erase=true\r\n"
                                "Program=true\r\n"
                                "Reset_and_Run=true\r\n"
                                "Clkfrequency=0\r\n"
                                "Info_enable=false\r\n"
                                "[Later]\r\n"
                                "x=y\r\n");
}

// Windows INI files often carry ';' comments, which stop the load: writing
// the settings back must not delete what stood from there on.
TEST_F(SettingsTest, WriteKeepsTheLinesTheLoadCouldNotRead) {
  // The ';' line ends the load, so ReadSettings sees only VDD=0, and the record keeps the load
  // values for every other key.
  WriteSettingsFile("[Option]\r\n"
                    "VDD=0\r\n"
                    "; chosen for the 5 V board\r\n"
                    "Program=false\r\n"
                    "[Extra]\r\n"
                    "keep=1\r\n");
  FlashDownloadSettings settings;
  ASSERT_TRUE(ReadSettings(settings));
  EXPECT_EQ(settings.VDD, 0);
  settings.Verify = false;
  // The missing keys are appended after VDD, the last key loaded, and everything from the ';' line
  // on is copied unchanged, including the stale Program=false.
  EXPECT_EQ(WriteSettings(settings), IniOk);
  EXPECT_EQ(ReadSettingsFile(), "[Option]\r\n"
                                "VDD=0\r\n"
                                "Erase_Full_Chip=true\r\n"
                                "Erase_Sectios=false\r\n"
                                "Do_Not_Erase=false\r\n"
                                "Erase_Full_Eeprom=false\r\n"
                                "EEDo_Not_Erase=true\r\n"
                                "Program=true\r\n"
                                "Verify=false\r\n"
                                "Reset_and_Run=true\r\n"
                                "Clkfrequency=0\r\n"
                                "Info_enable=false\r\n"
                                "; chosen for the 5 V board\r\n"
                                "Program=false\r\n"
                                "[Extra]\r\n"
                                "keep=1\r\n");
  // What was written is what the next start reads.
  FlashDownloadSettings back;
  // Verify starts out true so the match can only come from Verify=false in the file; the copied
  // Program=false still lies beyond the ';' line and is never read.
  back.Verify = true;
  ASSERT_TRUE(ReadSettings(back));
  EXPECT_TRUE(SameRecord(back, settings));
}

TEST_F(SettingsTest, MissingSectionIsAppended) {
  // LF line ends in the input come back as CRLF, and the appended section equals the golden file
  // byte for byte.
  WriteSettingsFile("[Extra]\nkeep=1\n");
  EXPECT_EQ(WriteSettings(FlashDownloadSettings{}), IniOk);
  EXPECT_EQ(ReadSettingsFile(), "[Extra]\r\nkeep=1\r\n" + Golden());
}

TEST_F(SettingsTest, UnwritableLocationIsNotReported) {
  // A file where the folder should be: nothing can be created, and no failure shows.
  testsupport::WriteFile(Join(dir_, "Vantor"), "not a folder");
  FlashDownloadSettings settings;
  settings.VDD = 0;
  EXPECT_TRUE(ReadSettings(settings));
  EXPECT_EQ(settings.VDD, 0);
  // Both calls report success while the file that blocks the folder stays untouched.
  EXPECT_EQ(WriteSettings(settings), IniOk);
  EXPECT_EQ(testsupport::ReadFile(Join(dir_, "Vantor")), "not a folder");
}

TEST_F(SettingsTest, GlobalRecordIsTheDriversConfiguration) {
  WriteSettingsFile("[Option]\nVDD=0\nClkfrequency=1\nReset_and_Run=false\n");
  // The global outlives this test, so its settings are saved here and put back at the end for the
  // tests that follow.
  const FlashDownloadSettings saved = GlobalDriverConfig().Settings;
  EXPECT_TRUE(ReadSettings());
  EXPECT_EQ(GlobalDriverConfig().Settings.VDD, 0);
  EXPECT_EQ(GlobalDriverConfig().Settings.Clkfrequency, 1);
  EXPECT_FALSE(GlobalDriverConfig().Settings.Reset_and_Run);
  GlobalDriverConfig().Settings.Verify = false;
  EXPECT_EQ(WriteSettings(), IniOk);
  // Only the Verify line is checked, since the other values depend on the global record's earlier
  // contents.
  EXPECT_NE(ReadSettingsFile().find("Verify=false\r\n"), std::string::npos);
  GlobalDriverConfig().Settings = saved;
}

} // namespace
