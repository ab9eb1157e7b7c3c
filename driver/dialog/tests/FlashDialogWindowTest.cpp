// The "Flash Download" dialog as a user meets it: the real window from
// template 103, opened the way DllUv3Cap (1) opens it, driven by clicks and
// keys, and the settings file it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "AgdiHost.h"
#include "FlashDownloadSettings.h"
#include "Screenshot.h"
#include "StagePaths.h"
#include "TextLines.h"
#include "platform/Environment.h"
#include "platform/FilePath.h"
#include "platform/Module.h"
#include "platform/WindowAutomation.h"

namespace {

using testsupport::Join;
namespace fs = std::filesystem;

// Window styles, with the values Windows uses.
constexpr uint32_t kTypeMask = 0xF;
// Windows button types, compared through kTypeMask against the low four style bits.
constexpr uint32_t kPushButton = 0x0, kDefPushButton = 0x1, kAutoCheckBox = 0x3, kGroupBox = 0x7,
                   kAutoRadio = 0x9;
// Combo box and static styles. kSort and kNotify share a bit, so which one applies depends on the
// control's class.
constexpr uint32_t kDropDown = 0x2, kSort = 0x100, kNotify = 0x100;
// Window styles: start of a tab or radio group, tab stop, and disabled.
constexpr uint32_t kGroup = 0x00020000, kTabStop = 0x00010000, kDisabled = 0x08000000;
// The styles of a modal dialog with a caption and system menu.
constexpr uint32_t kPopup = 0x80000000, kCaption = 0x00C00000, kSysMenu = 0x00080000,
                   kModalFrame = 0x80;

// Ends every line with CRLF, the last one included, because the tests compare whole files.
std::string SettingsText(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines)
    text += line + "\r\n";
  return text;
}

// Starts from the file written when none exists and replaces the value of each line that starts
// with key followed by "=". For example, {{"Verify", "false"}} turns "Verify=true" into
// "Verify=false".
std::vector<std::string> Defaults(std::vector<std::pair<std::string, std::string>> changes = {}) {
  std::vector<std::string> lines = {"[Option]",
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
  for (const auto& [key, value] : changes)
    for (auto& line : lines)
      if (line.rfind(key + "=", 0) == 0)
        line = key + "=" + value;
  return lines;
}

// The test driver in the testdriver folder beside the running test program, found by cutting the
// program's path at its last slash or backslash.
std::string BuiltTestDriver() {
  std::string program = platform::ExecutablePath();
  return Join(Join(program.substr(0, program.find_last_of("/\\")), "testdriver"), "Vantor8051.dll");
}

// A driver folder (the test driver and its support folder) and a working
// folder that is the current directory while the test runs.
class FlashDialogWindow : public testing::Test {
protected:
  // Message boxes are shown for real unless a test sets the log variable itself. The work folder
  // becomes current, because the settings file is found from there.
  void SetUp() override {
    platform::UnsetEnv("PROBEX_MSGBOX_LOG");
    root_ = testsupport::MakeTempDir("flashwindow");
    saved_ = fs::current_path();
    fs::create_directories(P(Join(root_, "work")));
    fs::current_path(P(Join(root_, "work")));
  }
  // A loaded module's file cannot be deleted on Windows, so the module is released before
  // remove_all runs.
  void TearDown() override {
    module_.Reset(); // before its folder goes
    platform::UnsetEnv("PROBEX_MSGBOX_LOG");
    fs::current_path(saved_);
    std::error_code ignored;
    fs::remove_all(P(root_), ignored);
  }
  static fs::path P(const std::string& path) { return platform::PathFromAnsi(path); }

  // Creates one folder per model under the support folder next to a copy of the test driver. It
  // then loads the copy and looks up the export that opens the dialog. An empty models list leaves
  // the support folder empty.
  void PlaceDriver(const std::vector<std::string>& models) {
    const std::string folder = Join(root_, "drv");
    fs::create_directories(P(Join(folder, "KYRA_ICE")));
    for (const auto& model : models)
      fs::create_directories(P(Join(Join(folder, "KYRA_ICE"), model)));
    const std::string driver = Join(folder, "Vantor8051.dll");
    fs::copy_file(P(BuiltTestDriver()), P(driver));
    module_ = platform::Module(driver);
    ASSERT_TRUE(module_);
    run_ = module_.Export<RunFn>("TestRunFlashDownloadDialog");
    ASSERT_TRUE(run_);
  }

  // Opens the dialog on a thread of its own, as the IDE's call would block.
  void Open() {
    // The export blocks until the dialog closes, so it runs on another thread while this one finds
    // the window by its title, waiting up to 20 s.
    dialogResult_ = std::async(std::launch::async, [this] { return run_(&stored_); });
    dialog_ = platform::WaitForDialog(L"Flash Download", 20000);
    // A zero handle means no window with that title appeared.
    ASSERT_NE(dialog_, 0u) << "the dialog did not appear";
  }
  // Waits for the window to go and then for the thread to finish. It returns what the export
  // returned: 1 for OK and 2 for any cancel in these tests.
  int Closed() {
    EXPECT_TRUE(platform::WaitForWindowGone(dialog_, 10000));
    EXPECT_EQ(dialogResult_.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return dialogResult_.get();
  }

  // Inside the work folder, which is the current directory while the test runs.
  std::string SettingsPath() const {
    return Join(Join(Join(root_, "work"), "Vantor"), "DebugSettings.ini");
  }
  std::string Settings() const { return testsupport::ReadFile(SettingsPath()); }
  void WriteSettings(const std::string& text) const {
    fs::create_directories(P(Join(Join(root_, "work"), "Vantor")));
    testsupport::WriteFile(SettingsPath(), text);
  }
  // The live check state of a control: 1 checked, 0 unchecked in the checks below.
  int Check(int id) const { return platform::ReadControl(dialog_, id).check; }

  using RunFn = int (*)(FlashDownloadSettings*);
  std::string root_;
  fs::path saved_;
  platform::Module module_;
  RunFn run_ = nullptr;
  std::future<int> dialogResult_;
  // Filled by each Open's call and read only after Closed.
  FlashDownloadSettings stored_;
  platform::WindowRef dialog_ = 0;
};

// One control of the template, compared against the live window.
struct ControlRow {
  int id;
  const wchar_t* cls;
  // Buttons must match this type exactly. Combo boxes and statics need only these bits set.
  uint32_t type; // button type, combo or static style bits that must be set
  const wchar_t* text;
  // Positions are in dialog units. An h of -1 marks a combo box, whose height is not compared.
  int x, y, w, h;
};

// Template 103 in tab order.
const ControlRow kControls[] = {
    {1, L"button", kDefPushButton, L"OK", 153, 148, 50, 14},
    {2, L"button", kPushButton, L"Cancel", 204, 148, 50, 14},
    {1014, L"button", kGroupBox, L"Flash Download Function", 10, 8, 142, 55},
    {1002, L"button", kAutoRadio, L"Erase Full Chip", 16, 23, 66, 10},
    {1003, L"button", kAutoRadio, L"Erase Sectors", 16, 36, 62, 10},
    {1004, L"button", kAutoRadio, L"Do not Erase", 16, 49, 63, 10},
    {1005, L"button", kAutoCheckBox, L"Program", 90, 23, 44, 10},
    {1006, L"button", kAutoCheckBox, L"Reset and Run", 90, 49, 58, 10},
    {1007, L"button", kAutoCheckBox, L"Verify", 90, 36, 35, 10},
    {1015, L"button", kGroupBox, L"Info Download Function", 153, 8, 101, 55},
    {1008, L"button", kAutoCheckBox, L"Load code with info", 168, 49, 79, 10},
    {1009, L"button", kPushButton, L"Info Settings", 168, 34, 71, 13},
    {-1, L"button", kGroupBox, L"Other Settings", 10, 112, 244, 32},
    {1010, L"combobox", kDropDown | kSort, nullptr, 71, 122, 48, -1},
    {1012, L"static", kNotify, L"Port Speed : ", 20, 124, 43, 8},
    {1013, L"static", kNotify, L"IC Power : ", 127, 124, 38, 8},
    {1011, L"combobox", kDropDown | kSort, nullptr, 173, 122, 48, -1},
    {1016, L"combobox", kDropDown, nullptr, 191, 18, 48, -1},
    {-1, L"static", 0, L"Mcu : ", 168, 20, 20, 8},
    {-1, L"button", kGroupBox, L"EEPROM Download Function", 11, 64, 243, 46},
    {1018, L"button", kAutoRadio, L"Erase Full EEPROM", 16, 78, 74, 10},
    {1019, L"button", kAutoRadio, L"Do not Erase", 16, 92, 58, 10},
    {-1, L"static", 0, L"( Program 0xff to EEPROM after flash download )", 93, 79, 159, 12},
};

// Expected tooltips in registration order, compared index by index.
const std::pair<int, const wchar_t*> kTooltips[] = {
    {1012, L"Select Full Speed if mcu clock frequency exceeds 4Mhz.\nSelect Low Speed if mcu clock "
           L"frequency exceeds 1Mhz.\n"},
    {1013, L"Please select power voltage you need."},
    {1002, L"Select this option would erase the entire rom."},
    {1003, L"Select this option would erase the corresponding page that your code size need."},
    {1004, L"Select this option would not erase rom."},
    {1005, L"Select this option would program code into mcu."},
    {1007, L"Select this option would verify the program progress."},
    {1006, L"Select this option would power the target board again after the program progress."},
    {1008, L"Select this option would load info bin into mcu after the program progress.But in "
           L"most cases, user do not need to select this option."},
};

TEST_F(FlashDialogWindow, OpensWithoutSettingsFileAsDesignedAndOkStoresTheDefaults) {
  PlaceDriver({"KYRAM1", "KYRAM2"});
  Open();
  // Opening created the file with the load values.
  EXPECT_EQ(Settings(), SettingsText(Defaults()));

  const auto window = platform::ReadWindow(dialog_);
  EXPECT_EQ(window.text, L"Flash Download");
  // The popup, caption, system-menu and modal-frame bits must all be set.
  EXPECT_EQ(window.style & (kPopup | kCaption | kSysMenu | kModalFrame),
            kPopup | kCaption | kSysMenu | kModalFrame);
  // The dialog is opened with no owner window.
  EXPECT_FALSE(window.hasOwner);

  std::vector<int> order;
  for (const auto& row : kControls)
    order.push_back(row.id);
  // The template order is the tab order, with unnamed controls included.
  EXPECT_EQ(platform::ControlOrder(dialog_), order);
  std::vector<std::wstring> unnamed;
  for (const auto& row : kControls)
    if (row.id == -1)
      unnamed.push_back(row.text);
  // Controls with id -1 can only be told apart by their texts, in template order.
  EXPECT_EQ(platform::UnnamedControlTexts(dialog_), unnamed);
  for (const auto& row : kControls) {
    if (row.id == -1)
      continue;
    SCOPED_TRACE(row.id);
    const auto c = platform::ReadControl(dialog_, row.id);
    ASSERT_TRUE(c.exists);
    EXPECT_EQ(c.className, row.cls);
    // Button type values are exclusive, so they are compared exactly. For other classes, only the
    // listed bits are required.
    if (row.cls == std::wstring(L"button")) {
      EXPECT_EQ(c.style & kTypeMask, row.type);
    } else {
      EXPECT_EQ(c.style & row.type, row.type);
    }
    if (row.text) {
      EXPECT_EQ(c.text, row.text);
    }
    // Positions in dialog units; the conversion from pixels may round by one.
    EXPECT_NEAR(c.x, row.x, 1);
    EXPECT_NEAR(c.y, row.y, 1);
    EXPECT_NEAR(c.w, row.w, 1);
    if (row.h > 0) {
      EXPECT_NEAR(c.h, row.h, 1);
    }
  }
  // Every control, named or not, at its place; the window's client area.
  EXPECT_NEAR(window.w, 261, 1);
  EXPECT_NEAR(window.h, 169, 1);
  // Walks all 23 controls in order, including those without an id, so none is missing or extra.
  const auto all = platform::ReadControls(dialog_);
  ASSERT_EQ(all.size(), std::size(kControls));
  for (size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(i);
    const ControlRow& row = kControls[i];
    EXPECT_EQ(all[i].className, row.cls);
    if (row.text) {
      EXPECT_EQ(all[i].text, row.text);
    }
    EXPECT_NEAR(all[i].x, row.x, 1);
    EXPECT_NEAR(all[i].y, row.y, 1);
    EXPECT_NEAR(all[i].w, row.w, 1);
    if (row.h > 0) {
      EXPECT_NEAR(all[i].h, row.h, 1);
    }
  }
  // The radio groups: each starts at its first button and ends where the
  // next group starts (the check boxes, the static text after the EEPROM
  // buttons).
  for (int id : {1002, 1005, 1018})
    EXPECT_TRUE(platform::ReadControl(dialog_, id).style & kGroup) << id;
  EXPECT_FALSE(platform::ReadControl(dialog_, 1019).style & kGroup);
  EXPECT_TRUE(all.back().style & kGroup);
  EXPECT_FALSE(platform::ReadControl(dialog_, 1003).style & kGroup);
  EXPECT_TRUE(platform::ReadControl(dialog_, 1010).style & kTabStop);

  // The defaults, and what is switched off.
  for (int id : {1002, 1019, 1005, 1007, 1006})
    EXPECT_EQ(Check(id), 1) << id;
  for (int id : {1003, 1004, 1018, 1008})
    EXPECT_EQ(Check(id), 0) << id;
  for (int id : {1016, 1008, 1009})
    EXPECT_FALSE(platform::ReadControl(dialog_, id).enabled) << id;
  // The MCU box is disabled by its style, not only in its current state.
  EXPECT_TRUE(platform::ReadControl(dialog_, 1016).style & kDisabled);
  EXPECT_EQ(platform::ComboItems(dialog_, 1010),
            (std::vector<std::wstring>{L"Full Speed", L"Low Speed"}));
  EXPECT_EQ(platform::ComboItems(dialog_, 1011), (std::vector<std::wstring>{L"3.3V", L"5V"}));
  EXPECT_EQ(platform::ComboSelection(dialog_, 1010), 0);
  EXPECT_EQ(platform::ComboSelection(dialog_, 1011), 1);
  auto mcus = platform::ComboItems(dialog_, 1016);
  // The box is unsorted and lists the folders in whatever order they are found, so the test sorts
  // them before comparing.
  std::sort(mcus.begin(), mcus.end());
  EXPECT_EQ(mcus, (std::vector<std::wstring>{L"KYRAM1", L"KYRAM2"}));
  EXPECT_EQ(platform::ComboSelection(dialog_, 1016), -1);

  const auto tips = platform::ReadTooltips(dialog_);
  ASSERT_EQ(tips.size(), std::size(kTooltips));
  for (size_t i = 0; i < tips.size(); ++i) {
    EXPECT_EQ(tips[i].controlId, kTooltips[i].first);
    EXPECT_EQ(tips[i].text, kTooltips[i].second);
  }

  testsupport::OfferScreenshot("flash-download");
  // Control 1 is OK, and the export then answers 1.
  platform::Click(dialog_, 1);
  EXPECT_EQ(Closed(), 1);
  EXPECT_EQ(Settings(), SettingsText(Defaults()));
  EXPECT_FALSE(stored_.Info_enable);
}

// A host without a version-6 manifest gets version 5 of the common controls,
// whose tooltip control refuses the version-6 size of a tool's description:
// the nine tools must be there all the same.
TEST_F(FlashDialogWindow, TheNineTooltipsRegisterWithVersion5OfTheCommonControls) {
  // Keeps the version-5 tooltip control installed while this object lives.
  platform::Version5Tooltips version5;
  ASSERT_TRUE(version5.Installed());
  PlaceDriver({"KYRAM1"});
  Open();
  // Tooltips are read and the dialog is closed before the assertions. That way a count mismatch
  // cannot return early and leave the window open with its thread blocked.
  const auto tips = platform::ReadTooltips(dialog_);
  platform::PressKey(dialog_, platform::Key::Escape);
  EXPECT_EQ(Closed(), 2);
  ASSERT_EQ(tips.size(), std::size(kTooltips));
  for (size_t i = 0; i < tips.size(); ++i) {
    EXPECT_EQ(tips[i].controlId, kTooltips[i].first);
    EXPECT_EQ(tips[i].text, kTooltips[i].second);
  }
}

TEST_F(FlashDialogWindow, EveryFlagAndBothListsRoundTripThroughOk) {
  PlaceDriver({"KYRAM1"});
  // Away from every default: clicks as a user makes them, OK with the mouse.
  Open();
  // 1003 and 1018 move each radio group away from its default, and the three check boxes are
  // cleared.
  for (int id : {1003, 1018, 1005, 1007, 1006})
    platform::Click(dialog_, id);
  EXPECT_EQ(Check(1002), 0); // the radio buttons clear each other
  EXPECT_EQ(Check(1019), 0);
  platform::ChooseComboItem(dialog_, 1010, 1);
  platform::ChooseComboItem(dialog_, 1011, 0);
  platform::Click(dialog_, 1);
  EXPECT_EQ(Closed(), 1);
  const auto away = Defaults({{"VDD", "0"},
                              {"Erase_Full_Chip", "false"},
                              {"Erase_Sectios", "true"},
                              {"Erase_Full_Eeprom", "true"},
                              {"EEDo_Not_Erase", "false"},
                              {"Program", "false"},
                              {"Verify", "false"},
                              {"Reset_and_Run", "false"},
                              {"Clkfrequency", "1"}});
  EXPECT_EQ(Settings(), SettingsText(away));
  EXPECT_EQ(stored_.VDD, 0);
  EXPECT_EQ(stored_.Clkfrequency, 1);
  EXPECT_TRUE(stored_.Erase_Sectios);
  EXPECT_FALSE(stored_.Program);

  // The next opening shows it; back again, OK with the Enter key.
  Open();
  EXPECT_EQ(Check(1003), 1);
  EXPECT_EQ(Check(1018), 1);
  for (int id : {1002, 1004, 1019, 1005, 1006, 1007})
    EXPECT_EQ(Check(id), 0) << id;
  EXPECT_EQ(platform::ComboSelection(dialog_, 1010), 1);
  EXPECT_EQ(platform::ComboSelection(dialog_, 1011), 0);
  // 1004 selects Do not Erase rather than the default Erase Full Chip, so the file keeps those two
  // changes and everything else returns to the defaults.
  for (int id : {1004, 1019, 1005, 1007, 1006})
    platform::Click(dialog_, id);
  platform::ChooseComboItem(dialog_, 1010, 0);
  platform::ChooseComboItem(dialog_, 1011, 1);
  platform::PressKey(dialog_, platform::Key::Enter);
  EXPECT_EQ(Closed(), 1);
  EXPECT_EQ(Settings(),
            SettingsText(Defaults({{"Erase_Full_Chip", "false"}, {"Do_Not_Erase", "true"}})));

  Open();
  EXPECT_EQ(Check(1004), 1);
  // Erase Full Chip restores the last difference, so the file equals the defaults again.
  platform::Click(dialog_, 1002);
  platform::Click(dialog_, 1);
  EXPECT_EQ(Closed(), 1);
  EXPECT_EQ(Settings(), SettingsText(Defaults()));
}

TEST_F(FlashDialogWindow, VddOutOfRangeShowsNoChoiceAndOkStoresMinusOne) {
  PlaceDriver({"KYRAM1"});
  // VDD 5 has no item in the two-item IC Power list.
  WriteSettings(SettingsText(Defaults({{"VDD", "5"}})));
  Open();
  EXPECT_EQ(platform::ComboSelection(dialog_, 1011), -1);
  // The other list is unaffected and still shows its stored index 0.
  EXPECT_EQ(platform::ComboSelection(dialog_, 1010), 0);
  platform::Click(dialog_, 1);
  EXPECT_EQ(Closed(), 1);
  // OK stores the empty selection as -1.
  EXPECT_EQ(stored_.VDD, -1);
  EXPECT_EQ(Settings(), SettingsText(Defaults({{"VDD", "-1"}})));
}

TEST_F(FlashDialogWindow, CancelEscapeAndTheCloseBoxStoreNothing) {
  PlaceDriver({"KYRAM1"});
  // A comment line and a foreign section check that no way of cancelling rewrites the file.
  const std::string before =
      "# kept\r\n" + SettingsText(Defaults({{"Verify", "false"}})) + "[Mine]\r\nx=1\r\n";
  WriteSettings(before);
  enum Close { CancelButton, EscapeKey, CloseBox };
  // The same changes are made each time and then dropped three ways, all answering 2.
  for (Close close : {CancelButton, EscapeKey, CloseBox}) {
    SCOPED_TRACE(close);
    Open();
    EXPECT_EQ(Check(1007), 0);
    platform::Click(dialog_, 1004);
    platform::Click(dialog_, 1007);
    platform::ChooseComboItem(dialog_, 1011, 0);
    if (close == CancelButton)
      platform::Click(dialog_, 2);
    else if (close == EscapeKey)
      platform::PressKey(dialog_, platform::Key::Escape);
    else
      platform::PressCloseBox(dialog_);
    EXPECT_EQ(Closed(), 2);
    EXPECT_EQ(Settings(), before);
    // After a cancel, the record holds the values as read on opening: Verify false from the file,
    // not the cleared box or the 3.3V choice.
    EXPECT_FALSE(stored_.Verify); // as read on opening
    EXPECT_TRUE(stored_.Erase_Full_Chip);
    EXPECT_EQ(stored_.VDD, 1);
  }
}

TEST_F(FlashDialogWindow, EmptySupportFolderShowsTheMessageAndClosesAtOnce) {
  PlaceDriver({});
  const std::string boxes = Join(root_, "boxes.log");
  platform::SetEnv("PROBEX_MSGBOX_LOG", boxes);
  // No window appears, so the call returns at once on this thread with 0.
  EXPECT_EQ(run_(&stored_), 0);
  // A zero timeout only checks that no dialog exists now.
  EXPECT_EQ(platform::WaitForDialog(L"Flash Download", 0), 0u);
  EXPECT_EQ(testsupport::SplitLines(testsupport::ReadFile(boxes)),
            (testsupport::Lines{"Vantor8051\tNo supported Kyra Series MCU found.Please check "
                                "KYRA_ICE folder in keil root directory"}));
  // The file is created even though the dialog never opened.
  EXPECT_EQ(Settings(), SettingsText(Defaults()));
}

// The IDE's way in: the staged driver module, loaded by file name from a copy
// of the staged tree, opens the dialog from its own resources for DllUv3Cap
// (1), which blocks until the dialog is closed and answers 0.
TEST_F(FlashDialogWindow, TheStagedDriverOpensItThroughDllUv3Cap) {
  const std::string folder = Join(root_, "ide");
  // Copies the whole staged tree so that the driver finds its own support folder beside it.
  fs::copy(P(testsupport::StageDir()), P(folder), fs::copy_options::recursive);
  module_ = platform::Module(Join(folder, "Vantor8051.dll"));
  ASSERT_TRUE(module_);
  auto cap = module_.Export<agdi::DllUv3CapFn>("DllUv3Cap");
  ASSERT_TRUE(cap);

  // DllUv3Cap(1) blocks while the dialog is open, so it runs on another thread.
  auto answer = std::async(std::launch::async, [cap] { return cap(1); });
  dialog_ = platform::WaitForDialog(L"Flash Download", 20000);
  ASSERT_NE(dialog_, 0u) << "the dialog did not appear";
  EXPECT_FALSE(platform::ReadWindow(dialog_).hasOwner);
  EXPECT_TRUE(platform::ReadControl(dialog_, 1006).exists);
  // The staged support folder's models, in the disabled MCU box.
  EXPECT_FALSE(platform::ComboItems(dialog_, 1016).empty());
  // Clicking the checked Reset and Run box clears it, so the file differs from the defaults in
  // that key only.
  platform::Click(dialog_, 1006); // Reset and Run off
  platform::Click(dialog_, 1);
  EXPECT_TRUE(platform::WaitForWindowGone(dialog_, 10000));
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // The answer is 0 for OK, unlike the test export's 1.
  EXPECT_EQ(answer.get(), 0u);
  EXPECT_EQ(Settings(), SettingsText(Defaults({{"Reset_and_Run", "false"}})));
}

} // namespace
