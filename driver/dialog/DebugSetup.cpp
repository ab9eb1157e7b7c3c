/*
 * Runs the flash download dialog against platform::DialogControls, so the same code drives a real
 * window or a windowless form. OnInit fills the speed and power lists, registers the tooltips,
 * lists the MCU models unless skipped, reads the settings into config_.Settings and mirrors them
 * into check states and list selections. OnCommand sends MCU selection changes and button clicks
 * to handlers. OK copies every control back into the record and writes it. RunFlashDownloadDialog
 * shows the dialog modally; when that fails before OnInit ran, it opens the same behaviour on a
 * form so the settings are still read.
 */
#include "flashdialog/DebugSetup.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "driverconfig/DownloadSettings.h"
#include "driverconfig/McuFiles.h"
#include "platform/FilePath.h"
#include "platform/MessageBox.h"
#include "platform/Module.h"
#include "platform/Shell.h"

namespace flashdialog {

using platform::ControlDefinition;
using platform::ControlKind;

const char* const kNoMcuMessage =
    "No supported Kyra Series MCU found.Please check KYRA_ICE folder in keil root directory";
// What the dialog framework names a driver's boxes that bring no caption: the
// driver module's name.
const char* const kDefaultCaption = "Vantor8051";

// Built once on first call; the returned reference stays valid for the rest of the program.
const std::vector<TooltipText>& Tooltips() {
  static const std::vector<TooltipText> tips = {
      {IdPortSpeedLabel, "Select Full Speed if mcu clock frequency exceeds 4Mhz.\nSelect Low Speed "
                         "if mcu clock frequency exceeds 1Mhz.\n"},
      {IdIcPowerLabel, "Please select power voltage you need."},
      {IdEraseFullChip, "Select this option would erase the entire rom."},
      {IdEraseSectors,
       "Select this option would erase the corresponding page that your code size need."},
      {IdDoNotErase, "Select this option would not erase rom."},
      {IdProgram, "Select this option would program code into mcu."},
      {IdVerify, "Select this option would verify the program progress."},
      {IdResetAndRun,
       "Select this option would power the target board again after the program progress."},
      {IdLoadCodeWithInfo,
       "Select this option would load info bin into mcu after the program progress.But in most "
       "cases, user do not need to select this option."},
  };
  return tips;
}

// Entries with id -1 are captions and group frames that no code addresses by id.
const std::vector<ControlDefinition>& Controls() {
  static const std::vector<ControlDefinition> controls = {
      {IdOk, ControlKind::PushButton, "OK", true, true},
      {IdCancel, ControlKind::PushButton, "Cancel", true, false},
      {IdFlashGroup, ControlKind::GroupBox, "Flash Download Function", true, false},
      {IdEraseFullChip, ControlKind::AutoRadio, "Erase Full Chip", true, true},
      {IdEraseSectors, ControlKind::AutoRadio, "Erase Sectors", true, false},
      {IdDoNotErase, ControlKind::AutoRadio, "Do not Erase", true, false},
      {IdProgram, ControlKind::AutoCheck, "Program", true, true},
      {IdResetAndRun, ControlKind::AutoCheck, "Reset and Run", true, false},
      {IdVerify, ControlKind::AutoCheck, "Verify", true, false},
      {IdInfoGroup, ControlKind::GroupBox, "Info Download Function", true, false},
      {IdLoadCodeWithInfo, ControlKind::AutoCheck, "Load code with info", true, false},
      {IdInfoSettings, ControlKind::PushButton, "Info Settings", true, false},
      {-1, ControlKind::GroupBox, "Other Settings", true, false},
      {IdPortSpeed, ControlKind::SortedCombo, "", true, false},
      {IdPortSpeedLabel, ControlKind::Static, "Port Speed : ", true, false},
      {IdIcPowerLabel, ControlKind::Static, "IC Power : ", true, false},
      {IdIcPower, ControlKind::SortedCombo, "", true, false},
      {IdMcu, ControlKind::Combo, "", false, false},
      {-1, ControlKind::Static, "Mcu : ", true, false},
      {-1, ControlKind::GroupBox, "EEPROM Download Function", true, false},
      {IdEraseFullEeprom, ControlKind::AutoRadio, "Erase Full EEPROM", true, true},
      {IdEepromDoNotErase, ControlKind::AutoRadio, "Do not Erase", true, false},
      {-1, ControlKind::Static, "( Program 0xff to EEPROM after flash download )", true, true},
  };
  return controls;
}

// For model "M" with separator '\\' this yields the driver folder, then KYRA_ICE\M\M.exe, so each
// model's program sits in a subfolder of its own name.
std::string InfoProgramPath(const std::string& mcu) {
  const char sep = platform::PathSeparator();
  return GetDriverFolder() + "KYRA_ICE" + sep + mcu + sep + mcu + ".exe";
}

DebugSetup::DebugSetup(DriverConfig& config, std::function<std::vector<std::string>()> listMcus)
    : config_(config), listMcus_(std::move(listMcus)) {
  // An empty function, which is what the default nullptr argument gives, falls back to listing the
  // support folder.
  if (!listMcus_)
    listMcus_ = [] { return ListMcus(); };
}

void DebugSetup::OnInit(platform::DialogControls& c) {
  // The two lists as the template fills them; both sort, so "Full Speed" and
  // "3.3V" come first.
  c.AddItem(IdPortSpeed, "Low Speed");
  c.AddItem(IdPortSpeed, "Full Speed");
  c.AddItem(IdIcPower, "3.3V");
  c.AddItem(IdIcPower, "5V");

  for (const auto& tip : Tooltips())
    c.AddTooltip(tip.id, tip.text);

  // Set before the MCU listing, so Opened() reports true even when OnInit ends the dialog for lack
  // of models.
  opened_ = true;
  // When skipped, the list stays empty and neither the message box nor the early end happens.
  mcus_ = skipMcuList_ ? std::vector<std::string>{} : listMcus_();
  if (mcus_.empty() && !skipMcuList_) {
    platform::ShowMessageBox(kDefaultCaption, kNoMcuMessage, platform::kMbOk);
    // The dialog closes without taking input; the settings are still read.
    c.End(kNoMcuResult);
  }
  // The MCU box is a plain combo, so items keep the order listMcus_ returned them in and a
  // selection index maps straight into mcus_.
  for (size_t i = 0; i < mcus_.size(); ++i)
    c.InsertItem(IdMcu, static_cast<int>(i), mcus_[i]);
  // Info Settings starts disabled and is enabled only by McuChosen once a model with an info
  // program is picked.
  c.Enable(IdInfoSettings, false);

  FlashDownloadSettings& s = config_.Settings;
  // Reading happens before the checks are set, so the controls show the stored values rather than
  // the record's earlier contents.
  ReadSettings(s);
  // Info_enable has no entry here, so its check box starts clear whatever the record holds.
  const struct {
    int id;
    bool value;
  } checks[] = {{IdEraseFullChip, s.Erase_Full_Chip},
                {IdEraseSectors, s.Erase_Sectios},
                {IdDoNotErase, s.Do_Not_Erase},
                {IdEraseFullEeprom, s.Erase_Full_Eeprom},
                {IdEepromDoNotErase, s.EEDo_Not_Erase},
                {IdProgram, s.Program},
                {IdVerify, s.Verify},
                {IdResetAndRun, s.Reset_and_Run}};
  for (const auto& check : checks)
    c.SetCheck(check.id, check.value ? platform::kChecked : platform::kUnchecked);
  // Loading the info image is not offered: its check box stays clear and off.
  c.Enable(IdLoadCodeWithInfo, false);
  c.Enable(IdInfoSettings, false);
  // A value outside a list leaves that list without a selection.
  c.Select(IdPortSpeed, s.Clkfrequency);
  // With the sorted list, VDD 0 selects "3.3V" and 1 selects "5V"; likewise Clkfrequency 0 is
  // "Full Speed" and 1 is "Low Speed".
  c.Select(IdIcPower, s.VDD);
}

// The MCU box reacts only to selection changes; every other control reacts only to clicks, and
// unlisted ids are ignored.
void DebugSetup::OnCommand(platform::DialogControls& c, int id, int notification) {
  if (id == IdMcu) {
    if (notification == platform::kNotifySelectionChange)
      McuChosen(c);
    return;
  }
  if (notification != platform::kNotifyClicked)
    return;
  switch (id) {
  case IdOk:
    StoreAndClose(c);
    break;
  case IdCancel:
    c.End(IdCancel);
    break;
  case IdLoadCodeWithInfo:
    LoadCodeWithInfoClicked(c);
    break;
  case IdInfoSettings:
    InfoSettingsClicked(c);
    break;
  default:
    break;
  }
}

void DebugSetup::StoreAndClose(platform::DialogControls& c) {
  FlashDownloadSettings& s = config_.Settings;
  // Any state other than unchecked, including an indeterminate one, counts as on.
  auto on = [&](int id) { return c.GetCheck(id) != platform::kUnchecked; };
  s.Erase_Full_Chip = on(IdEraseFullChip);
  s.Erase_Sectios = on(IdEraseSectors);
  s.Do_Not_Erase = on(IdDoNotErase);
  s.Erase_Full_Eeprom = on(IdEraseFullEeprom);
  s.EEDo_Not_Erase = on(IdEepromDoNotErase);
  s.Program = on(IdProgram);
  s.Verify = on(IdVerify);
  s.Reset_and_Run = on(IdResetAndRun);
  // Stored from the box even though OnInit never sets it, so it is true only if the user could
  // check it after choosing a model.
  s.Info_enable = on(IdLoadCodeWithInfo);
  s.Clkfrequency = c.Selection(IdPortSpeed);
  s.VDD = c.Selection(IdIcPower);
  // Written before End so the stored values are in place when the dialog's result reaches the
  // caller.
  WriteSettings(s);
  c.End(IdOk);
}

namespace {
// A status error, such as an unreadable path, counts as absent, and a directory named like the
// program does not count.
bool IsProgramFile(const std::string& path) {
  std::error_code error;
  auto status = std::filesystem::status(platform::PathFromAnsi(path), error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}
} // namespace

void DebugSetup::McuChosen(platform::DialogControls& c) {
  const int index = c.Selection(IdMcu);
  bool found = false;
  // The bounds check covers the case where nothing is selected or the index lies outside mcus_;
  // both leave the info controls disabled.
  if (index >= 0 && static_cast<size_t>(index) < mcus_.size())
    found = IsProgramFile(InfoProgramPath(mcus_[static_cast<size_t>(index)]));
  c.Enable(IdInfoSettings, found);
  c.Enable(IdLoadCodeWithInfo, found);
}

// Only a definite checked or unchecked state changes Info Settings; any other state leaves it as
// it was.
void DebugSetup::LoadCodeWithInfoClicked(platform::DialogControls& c) {
  const int state = c.GetCheck(IdLoadCodeWithInfo);
  if (state == platform::kChecked)
    c.Enable(IdInfoSettings, true);
  else if (state == platform::kUnchecked)
    c.Enable(IdInfoSettings, false);
}

void DebugSetup::InfoSettingsClicked(platform::DialogControls& c) {
  // The path comes from the combo's text, not from mcus_ by index.
  const std::string path = InfoProgramPath(c.Text(IdMcu));
  if (!platform::ShellOpen(path))
    platform::ShowMessageBox(
        kDefaultCaption, "Can not find info configure app in the path : " + path, platform::kMbOk);
  // Give the program time to come up before the dialog takes input again.
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
}

} // namespace flashdialog

// The function's own address serves as the module locator, so template 103 is taken from the
// module that contains this code.
int RunFlashDownloadDialog(DriverConfig& config) {
  flashdialog::DebugSetup dialog(config);
  const int result = platform::RunModalDialog(
      reinterpret_cast<const void*>(&RunFlashDownloadDialog), flashdialog::kTemplateId, dialog);
  // A -1 after OnInit ran means the window ended that way after opening, so the settings were
  // already read and no form is needed.
  if (result == -1 && !dialog.Opened()) {
    // No window here: the opening's reading of the settings still happens.
    platform::DialogForm form(flashdialog::Controls());
    form.Open(dialog);
  }
  return result;
}
