// The Flash Download dialog's behaviour on a form without a window: what it
// shows on opening, what OK and Cancel store, and the options it offers to
// hosts without a desktop.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "StagePaths.h"
#include "TextLines.h"
#include "driverconfig/DriverConfig.h"
#include "flashdialog/DebugSetup.h"
#include "flashdialog/FlashDownloadOptions.h"
#include "platform/DialogForm.h"
#include "platform/Environment.h"
#include "platform/FilePath.h"

namespace {

using namespace flashdialog;
using testsupport::Join;
namespace fs = std::filesystem;

// Ends every line with CRLF, the last one included, because the tests compare the whole settings
// file byte for byte. For example, {"[Option]", "VDD=1"} gives "[Option]\r\nVDD=1\r\n".
std::string SettingsText(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines)
    text += line + "\r\n";
  return text;
}

// The file the dialog writes when none exists, in this key order. Erase_Full_Chip and
// EEDo_Not_Erase are the selected radio button of each group. VDD=1 and Clkfrequency=0 are item
// indexes into the two lists. Changed edits copies of these lines.
const std::vector<std::string> kDefaultLines = {"[Option]",
                                                "VDD=1",
                                                "Erase_Full_Chip=true",
                                                "Erase_Sectios=false",
                                                "Do_Not_Erase=false",
                                                "Erase_Full_Eeprom=false",
                                                "EEDo_Not_Erase=true",
                                                "Program=true",
                                                "Verify=true",
                                                "Reset_and_Run=true",
                                                "Clkfrequency=0",
                                                "Info_enable=false"};

// Each test runs in a fresh current directory, where the settings file lives,
// with message boxes logged.
class FlashDialogTest : public testing::Test {
protected:
  // The settings file lives at a path relative to the current directory, so each test switches to
  // a new temp directory and restores the old one in TearDown. The environment variable sends
  // message boxes to a log file, which Boxes reads, instead of showing them.
  void SetUp() override {
    saved_ = fs::current_path();
    dir_ = testsupport::MakeTempDir("flashdialog");
    fs::current_path(platform::PathFromAnsi(dir_));
    boxes_ = Join(dir_, "boxes.log");
    platform::SetEnv("PROBEX_MSGBOX_LOG", boxes_);
  }
  // Restores the saved directory before deleting the temp one, so the directory being removed is
  // no longer current. Removal errors are ignored so that cleanup cannot fail a test.
  void TearDown() override {
    platform::UnsetEnv("PROBEX_MSGBOX_LOG");
    fs::current_path(saved_);
    std::error_code ignored;
    fs::remove_all(platform::PathFromAnsi(dir_), ignored);
  }
  // Where opening the dialog reads or creates the settings file, inside this test's temp
  // directory.
  std::string SettingsPath() const { return Join(Join(dir_, "Vantor"), "DebugSettings.ini"); }
  bool SettingsExist() const { return fs::exists(platform::PathFromAnsi(SettingsPath())); }
  // Creates the settings folder first, so a test can start the dialog from a file of its own
  // choosing.
  void WriteSettingsFile(const std::string& text) const {
    fs::create_directories(platform::PathFromAnsi(Join(dir_, "Vantor")));
    testsupport::WriteFile(SettingsPath(), text);
  }
  std::string Settings() const { return testsupport::ReadFile(SettingsPath()); }
  // One entry per logged message box, as caption, tab, text. It is empty when no box was shown.
  testsupport::Lines Boxes() const {
    return testsupport::SplitLines(testsupport::ReadFile(boxes_));
  }

  // The record the dialog reads into on opening and writes on OK. It is default-constructed for
  // each test, which the option-change test relies on when it compares against a fresh record.
  DriverConfig config_;
  fs::path saved_;
  std::string dir_;
  std::string boxes_;
};

// Wraps a fixed list as the name source DebugSetup takes. Each call returns the captured copy in
// the given order.
std::function<std::vector<std::string>()> Mcus(std::vector<std::string> names) {
  return [names] { return names; };
}

// Here the names are deliberately out of alphabetical order, so the test can show that the MCU box
// keeps the given order.
TEST_F(FlashDialogTest, OpeningWithoutSettingsFileCreatesItAndShowsTheDefaults) {
  DebugSetup dialog(config_, Mcus({"KYRAM2", "V2", "KYRAM1"}));
  platform::DialogForm form(Controls());
  ASSERT_TRUE(form.Open(dialog));
  EXPECT_EQ(Settings(), SettingsText(kDefaultLines));

  for (int id : {IdEraseFullChip, IdEepromDoNotErase, IdProgram, IdVerify, IdResetAndRun})
    EXPECT_EQ(form.GetCheck(id), platform::kChecked) << id;
  for (int id : {IdEraseSectors, IdDoNotErase, IdEraseFullEeprom, IdLoadCodeWithInfo})
    EXPECT_EQ(form.GetCheck(id), platform::kUnchecked) << id;
  EXPECT_EQ(form.Items(IdPortSpeed), (std::vector<std::string>{"Full Speed", "Low Speed"}));
  EXPECT_EQ(form.Items(IdIcPower), (std::vector<std::string>{"3.3V", "5V"}));
  EXPECT_EQ(form.Text(IdPortSpeed), "Full Speed");
  // VDD=1 selects item 1 of {"3.3V", "5V"}, and Clkfrequency=0 selects "Full Speed".
  EXPECT_EQ(form.Text(IdIcPower), "5V");
  // The MCU box keeps the folder order and selects nothing; it and the info
  // controls stay off.
  EXPECT_EQ(form.Items(IdMcu), (std::vector<std::string>{"KYRAM2", "V2", "KYRAM1"}));
  EXPECT_EQ(form.Selection(IdMcu), -1);
  for (int id : {IdMcu, IdLoadCodeWithInfo, IdInfoSettings})
    EXPECT_FALSE(form.IsEnabled(id)) << id;
  // A click on a disabled control is refused and returns false.
  EXPECT_FALSE(form.Click(dialog, IdLoadCodeWithInfo));

  // Tooltips come in registration order: the first is on the port-speed label and the ninth is on
  // the load-with-info box.
  ASSERT_EQ(form.Tooltips().size(), 9u);
  EXPECT_EQ(form.Tooltips()[0].id, IdPortSpeedLabel);
  EXPECT_EQ(form.Tooltips()[0].text, "Select Full Speed if mcu clock frequency exceeds 4Mhz.\n"
                                     "Select Low Speed if mcu clock frequency exceeds 1Mhz.\n");
  EXPECT_EQ(form.Tooltips()[8].id, IdLoadCodeWithInfo);
  EXPECT_TRUE(Boxes().empty());
}

// One user change, then OK: the record and the file take every control.
struct RoundTrip {
  // Names the case, and the test name is built from it.
  const char* what;
  // Controls clicked in this order before any list is changed. Radio clicks clear the others in
  // their group, and a second click on a check box turns it back.
  std::vector<int> clicks;
  // An item index to choose in the port-speed list.
  int portSpeed; // -1: untouched
  int icPower;
  std::vector<std::string> lines; // the expected settings file
};

// Runs the same OK round trip for each RoundTrip row below.
class FlashDialogRoundTrip : public FlashDialogTest,
                             public testing::WithParamInterface<RoundTrip> {};

TEST_P(FlashDialogRoundTrip, OkStoresEveryControl) {
  const RoundTrip& trip = GetParam();
  DebugSetup dialog(config_, Mcus({"KYRAM1"}));
  platform::DialogForm form(Controls());
  ASSERT_TRUE(form.Open(dialog));
  // Every click must be accepted, so only enabled controls may appear in clicks.
  for (int id : trip.clicks)
    ASSERT_TRUE(form.Click(dialog, id)) << id;
  if (trip.portSpeed >= 0)
    form.Choose(dialog, IdPortSpeed, trip.portSpeed);
  if (trip.icPower >= 0)
    form.Choose(dialog, IdIcPower, trip.icPower);
  // OK ends the form with IdOk and stores every control at once, into config_ and into the file.
  ASSERT_TRUE(form.Click(dialog, IdOk));
  EXPECT_TRUE(form.Ended());
  EXPECT_EQ(form.Result(), IdOk);
  EXPECT_EQ(Settings(), SettingsText(trip.lines));

  // The next opening shows what was stored.
  DriverConfig fresh;
  DebugSetup again(fresh, Mcus({"KYRAM1"}));
  platform::DialogForm reopened(Controls());
  ASSERT_TRUE(reopened.Open(again));
  // The reopened controls are compared with what OK stored in config_, not with the row's
  // expectations.
  const FlashDownloadSettings& s = config_.Settings;
  EXPECT_EQ(reopened.GetCheck(IdEraseFullChip), s.Erase_Full_Chip);
  EXPECT_EQ(reopened.GetCheck(IdEraseSectors), s.Erase_Sectios);
  EXPECT_EQ(reopened.GetCheck(IdDoNotErase), s.Do_Not_Erase);
  EXPECT_EQ(reopened.GetCheck(IdEraseFullEeprom), s.Erase_Full_Eeprom);
  EXPECT_EQ(reopened.GetCheck(IdEepromDoNotErase), s.EEDo_Not_Erase);
  EXPECT_EQ(reopened.GetCheck(IdProgram), s.Program);
  EXPECT_EQ(reopened.GetCheck(IdVerify), s.Verify);
  EXPECT_EQ(reopened.GetCheck(IdResetAndRun), s.Reset_and_Run);
  EXPECT_EQ(reopened.Selection(IdPortSpeed), s.Clkfrequency);
  EXPECT_EQ(reopened.Selection(IdIcPower), s.VDD);
  // Reading the stored file back yields exactly the record OK produced.
  EXPECT_EQ(std::memcmp(&fresh.Settings, &config_.Settings, sizeof fresh.Settings), 0);
}

// Replaces the value on each default line that starts with key followed by "=". The "=" and the
// match at position 0 keep "Do_Not_Erase" from hitting "EEDo_Not_Erase=true". For example,
// {{"VDD", "0"}} turns "VDD=1" into "VDD=0". A key that matches no line changes nothing.
std::vector<std::string> Changed(std::vector<std::pair<std::string, std::string>> changes) {
  std::vector<std::string> lines = kDefaultLines;
  for (const auto& [key, value] : changes)
    for (auto& line : lines)
      if (line.rfind(key + "=", 0) == 0)
        line = key + "=" + value;
  return lines;
}

// In "everything", Do not Erase and then Erase Sectors are clicked, so the last radio wins and
// Do_Not_Erase stays false. Program is clicked twice, so it ends as it started and is absent from
// the changes.
INSTANTIATE_TEST_SUITE_P(
    Controls, FlashDialogRoundTrip,
    testing::Values(
        RoundTrip{"unchanged", {}, -1, -1, Changed({})},
        RoundTrip{"erase sectors",
                  {IdEraseSectors},
                  -1,
                  -1,
                  Changed({{"Erase_Full_Chip", "false"}, {"Erase_Sectios", "true"}})},
        RoundTrip{"do not erase",
                  {IdDoNotErase},
                  -1,
                  -1,
                  Changed({{"Erase_Full_Chip", "false"}, {"Do_Not_Erase", "true"}})},
        RoundTrip{"full EEPROM erase",
                  {IdEraseFullEeprom},
                  -1,
                  -1,
                  Changed({{"Erase_Full_Eeprom", "true"}, {"EEDo_Not_Erase", "false"}})},
        RoundTrip{"check boxes off",
                  {IdProgram, IdVerify, IdResetAndRun},
                  -1,
                  -1,
                  Changed({{"Program", "false"}, {"Verify", "false"}, {"Reset_and_Run", "false"}})},
        RoundTrip{"lists", {}, 1, 0, Changed({{"Clkfrequency", "1"}, {"VDD", "0"}})},
        RoundTrip{"everything",
                  {IdDoNotErase, IdEraseSectors, IdEraseFullEeprom, IdProgram, IdVerify,
                   IdResetAndRun, IdProgram},
                  1,
                  0,
                  Changed({{"VDD", "0"},
                           {"Erase_Full_Chip", "false"},
                           {"Erase_Sectios", "true"},
                           {"Erase_Full_Eeprom", "true"},
                           {"EEDo_Not_Erase", "false"},
                           {"Verify", "false"},
                           {"Reset_and_Run", "false"},
                           {"Clkfrequency", "1"}})}),
    [](const testing::TestParamInfo<RoundTrip>& info) {
      // gtest accepts only letters, digits and underscores in parameter names. For example, "full
      // EEPROM erase" becomes "full_EEPROM_erase".
      std::string name;
      for (const char* c = info.param.what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// A stored index with no list item is read into the record unchanged (VDD 5, Clkfrequency -3). The
// lists show no selection, and OK stores that empty selection as -1 for both.
TEST_F(FlashDialogTest, ValueOutsideAListLeavesNoSelectionAndOkStoresMinusOne) {
  WriteSettingsFile(SettingsText(Changed({{"VDD", "5"}, {"Clkfrequency", "-3"}})));
  DebugSetup dialog(config_, Mcus({"KYRAM1"}));
  platform::DialogForm form(Controls());
  ASSERT_TRUE(form.Open(dialog));
  EXPECT_EQ(config_.Settings.VDD, 5);
  EXPECT_EQ(form.Selection(IdIcPower), -1);
  EXPECT_EQ(form.Selection(IdPortSpeed), -1);
  ASSERT_TRUE(form.Click(dialog, IdOk));
  EXPECT_EQ(config_.Settings.VDD, -1);
  EXPECT_EQ(config_.Settings.Clkfrequency, -1);
  EXPECT_EQ(Settings(), SettingsText(Changed({{"VDD", "-1"}, {"Clkfrequency", "-1"}})));
}

// Cancel must keep the file byte for byte, including a comment line and a foreign section. It must
// also leave the record as it stood after the clicks.
TEST_F(FlashDialogTest, CancelStoresNothing) {
  const std::string before =
      "# mine\r\n" + SettingsText(Changed({{"Program", "false"}})) + "[Other]\r\nkeep=1\r\n";
  WriteSettingsFile(before);
  DebugSetup dialog(config_, Mcus({"KYRAM1"}));
  platform::DialogForm form(Controls());
  ASSERT_TRUE(form.Open(dialog));
  EXPECT_FALSE(config_.Settings.Program);
  form.Click(dialog, IdDoNotErase);
  form.Click(dialog, IdProgram);
  form.Choose(dialog, IdIcPower, 0);
  const FlashDownloadSettings opened = config_.Settings;
  ASSERT_TRUE(form.Click(dialog, IdCancel));
  EXPECT_EQ(form.Result(), IdCancel);
  EXPECT_EQ(Settings(), before);
  EXPECT_EQ(std::memcmp(&opened, &config_.Settings, sizeof opened), 0);
  // Escape is Cancel too.
  platform::DialogForm second(Controls());
  ASSERT_TRUE(second.Open(dialog));
  second.Click(dialog, IdProgram);
  ASSERT_TRUE(second.Escape(dialog));
  EXPECT_EQ(second.Result(), IdCancel);
  EXPECT_EQ(Settings(), before);
}

// The settings file is created before the MCU names are checked. So an empty name list still
// leaves the default file, then logs one message and ends the form with kNoMcuResult.
TEST_F(FlashDialogTest, EmptySupportFolderShowsTheMessageClosesAndStillCreatesTheFile) {
  DebugSetup dialog(config_, Mcus({}));
  platform::DialogForm form(Controls());
  EXPECT_FALSE(form.Open(dialog));
  EXPECT_TRUE(form.Ended());
  EXPECT_EQ(form.Result(), kNoMcuResult);
  EXPECT_EQ(Boxes(), (testsupport::Lines{"Vantor8051\tNo supported Kyra Series MCU found.Please "
                                         "check KYRA_ICE folder in keil root directory"}));
  EXPECT_EQ(Settings(), SettingsText(kDefaultLines));
  // An ended form takes no further input.
  EXPECT_FALSE(form.Click(dialog, IdOk)); // no input once closed
}

TEST_F(FlashDialogTest, InfoHandlersFollowTheMcuChoiceAndTheCheckBox) {
  // The controls start disabled and nothing in the dialog enables them; the
  // handlers they carry still work when driven directly.
  DebugSetup dialog(config_, Mcus({"KYRAM1", "KYRAM2"}));
  platform::DialogForm form(Controls());
  ASSERT_TRUE(form.Open(dialog));
  // Select alone sends no notification, so the test passes the selection-change command to the
  // dialog itself.
  form.Select(IdMcu, 0);
  dialog.OnCommand(form, IdMcu, platform::kNotifySelectionChange);
  // No driver module is loaded here, so no info program is found.
  EXPECT_FALSE(form.IsEnabled(IdInfoSettings));
  EXPECT_FALSE(form.IsEnabled(IdLoadCodeWithInfo));

  form.Enable(IdLoadCodeWithInfo, true);
  // From unchecked, the click checks the box, and the handler then enables Info Settings.
  ASSERT_TRUE(form.Click(dialog, IdLoadCodeWithInfo));
  EXPECT_TRUE(form.IsEnabled(IdInfoSettings));
  // Only checked and unchecked drive the handler. The indeterminate state leaves Info Settings as
  // it was.
  form.SetCheck(IdLoadCodeWithInfo, platform::kIndeterminate);
  dialog.OnCommand(form, IdLoadCodeWithInfo, platform::kNotifyClicked);
  EXPECT_TRUE(form.IsEnabled(IdInfoSettings)); // a third state changes nothing
  form.SetCheck(IdLoadCodeWithInfo, platform::kChecked);
  // From checked, the click clears the box, and Info Settings is disabled again.
  ASSERT_TRUE(form.Click(dialog, IdLoadCodeWithInfo));
  EXPECT_FALSE(form.IsEnabled(IdInfoSettings));

  // A checked box is stored on OK.
  form.SetCheck(IdLoadCodeWithInfo, platform::kChecked);
  ASSERT_TRUE(form.Click(dialog, IdOk));
  EXPECT_TRUE(config_.Settings.Info_enable);
  EXPECT_EQ(Settings(), SettingsText(Changed({{"Info_enable", "true"}})));
}

// Clicking Info Settings with no program at the expected place logs the path it looked for.
TEST_F(FlashDialogTest, InfoSettingsWithoutProgramReportsThePath) {
  DebugSetup dialog(config_, Mcus({"KYRAM1"}));
  platform::DialogForm form(Controls());
  ASSERT_TRUE(form.Open(dialog));
  form.Select(IdMcu, 0);
  form.Enable(IdInfoSettings, true);
  ASSERT_TRUE(form.Click(dialog, IdInfoSettings));
  EXPECT_EQ(Boxes(),
            (testsupport::Lines{"Vantor8051\tCan not find info configure app in the path : " +
                                InfoProgramPath("KYRAM1")}));
  // A relative path built as support folder, MCU name, then the name plus ".exe". For example,
  // KYRAM1 gives KYRA_ICE/KYRAM1/KYRAM1.exe, joined by Join.
  EXPECT_EQ(InfoProgramPath("KYRAM1"), Join(Join("KYRA_ICE", "KYRAM1"), "KYRAM1.exe"));
}

// The options follow the dialog's tab order, and each value is the control as the dialog opens.
// Info_enable reads true from the file, yet it is shown as false and fixed, because the dialog
// opens that box disabled and unchecked. VDD=0 is shown as its item text.
TEST_F(FlashDialogTest, OptionsAreShownAsTheDialogOpens) {
  WriteSettingsFile(SettingsText(Changed({{"VDD", "0"},
                                          {"Erase_Sectios", "true"},
                                          {"Erase_Full_Chip", "false"},
                                          {"Info_enable", "true"}})));
  const auto options = ShowFlashDownloadOptions(config_);
  std::vector<std::string> shown;
  for (const auto& o : options)
    shown.push_back(o.name + "=" + o.value + (o.changeable ? "" : " (fixed)"));
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "Erase_Full_Chip=false", "Erase_Sectios=true", "Do_Not_Erase=false",
                       "Program=true", "Reset_and_Run=true", "Verify=true",
                       "Info_enable=false (fixed)", "Clkfrequency=Full Speed", "VDD=3.3V",
                       "Erase_Full_Eeprom=false", "EEDo_Not_Erase=true"}));
  // Index 8 is the IC Power list in tab order.
  EXPECT_EQ(options[8].label, "IC Power");
  EXPECT_EQ(options[8].choices, (std::vector<std::string>{"3.3V", "5V"}));
  EXPECT_TRUE(config_.Settings.Info_enable); // the record as read; only OK clears it
  EXPECT_TRUE(Boxes().empty());              // the support folder is not consulted
}

// Changes expected in the file relative to the defaults. An empty list means the file must equal
// the defaults.
struct OptionCase {
  const char* name;
  const char* value;
  OptionChange result;
  std::vector<std::pair<std::string, std::string>> changed; // against the defaults
};

class FlashDialogOptionChange : public FlashDialogTest,
                                public testing::WithParamInterface<OptionCase> {};

// An unknown name is refused before the form opens, so no settings file is created. Every other
// result opens the form, which creates the file, and only a Done result stores anything beyond the
// defaults. After any refusal, the record still equals a default-constructed one.
TEST_P(FlashDialogOptionChange, IsStoredAsTheDialogsOkStoresIt) {
  const OptionCase& c = GetParam();
  EXPECT_EQ(ChangeFlashDownloadOption(config_, c.name, c.value), c.result);
  if (c.result == OptionChange::UnknownOption) {
    EXPECT_FALSE(SettingsExist());
  } else {
    EXPECT_EQ(Settings(), SettingsText(Changed(c.changed)));
  }
  const FlashDownloadSettings defaults;
  if (c.result != OptionChange::Done) {
    EXPECT_EQ(std::memcmp(&config_.Settings, &defaults, sizeof defaults), 0);
  }
}

// A radio button takes only "true", so EEDo_Not_Erase "false" is refused. "TRUE" and "0" are
// accepted as flag values. A list takes its item text ("3.3V" is index 0) or an index, and 2 is
// past the two items. Names must match exactly, so "Erase_Full_EEPROM" is unknown.
INSTANTIATE_TEST_SUITE_P(
    Options, FlashDialogOptionChange,
    testing::Values(OptionCase{"Erase_Sectios",
                               "true",
                               OptionChange::Done,
                               {{"Erase_Full_Chip", "false"}, {"Erase_Sectios", "true"}}},
                    OptionCase{"EEDo_Not_Erase", "false", OptionChange::BadValue, {}},
                    OptionCase{"Erase_Full_Chip", "TRUE", OptionChange::Done, {}},
                    OptionCase{"Verify", "0", OptionChange::Done, {{"Verify", "false"}}},
                    OptionCase{"Program", "maybe", OptionChange::BadValue, {}},
                    OptionCase{"VDD", "3.3V", OptionChange::Done, {{"VDD", "0"}}},
                    OptionCase{"Clkfrequency", "1", OptionChange::Done, {{"Clkfrequency", "1"}}},
                    OptionCase{"Clkfrequency", "2", OptionChange::BadValue, {}},
                    OptionCase{"Info_enable", "true", OptionChange::NotChangeable, {}},
                    OptionCase{"Erase_Full_EEPROM", "true", OptionChange::UnknownOption, {}}));

} // namespace
