/*
 * Exposes the dialog's options without a window, by opening a DebugSetup with MCU listing skipped
 * on a DialogForm built from Controls(). ShowFlashDownloadOptions reads each kOptions entry back
 * from the opened form: its value, its choices for lists and whether its control is enabled.
 * ChangeFlashDownloadOption opens the form on a copy of the configuration, applies one value by
 * clicking or choosing as a user would, so DebugSetup's handlers run, then clicks OK so
 * StoreAndClose stores and writes the settings. DescribeOptionChange turns each outcome into text.
 */
#include "flashdialog/FlashDownloadOptions.h"

#include <cstdlib>

#include "flashdialog/DebugSetup.h"
#include "platform/DialogForm.h"

namespace flashdialog {

namespace {
enum class OptionKind { Radio, Check, List };

// name is the settings field spelling used for lookup, label is the dialog caption, and kind picks
// how a value is read and applied.
struct OptionControl {
  const char* name;
  const char* label;
  int id;
  OptionKind kind;
};

// The options in the dialog's tab order.
const OptionControl kOptions[] = {
    {"Erase_Full_Chip", "Erase Full Chip", IdEraseFullChip, OptionKind::Radio},
    {"Erase_Sectios", "Erase Sectors", IdEraseSectors, OptionKind::Radio},
    {"Do_Not_Erase", "Do not Erase", IdDoNotErase, OptionKind::Radio},
    {"Program", "Program", IdProgram, OptionKind::Check},
    {"Reset_and_Run", "Reset and Run", IdResetAndRun, OptionKind::Check},
    {"Verify", "Verify", IdVerify, OptionKind::Check},
    {"Info_enable", "Load code with info", IdLoadCodeWithInfo, OptionKind::Check},
    {"Clkfrequency", "Port Speed", IdPortSpeed, OptionKind::List},
    {"VDD", "IC Power", IdIcPower, OptionKind::List},
    {"Erase_Full_Eeprom", "Erase Full EEPROM", IdEraseFullEeprom, OptionKind::Radio},
    {"EEDo_Not_Erase", "Do not Erase (EEPROM)", IdEepromDoNotErase, OptionKind::Radio},
};

// dialog is declared before form and so is built first; the constructor body then skips the MCU
// list and opens the form, running OnInit.
struct OpenForm {
  explicit OpenForm(DriverConfig& config) : dialog(config), form(Controls()) {
    dialog.SkipMcuList();
    form.Open(dialog);
  }
  DebugSetup dialog;
  platform::DialogForm form;
};

const char* FlagText(bool on) {
  return on ? "true" : "false";
}

// "true"/"1" and "false"/"0", any letter case, as the settings file reads them.
bool ParseFlag(const std::string& text, bool& flag) {
  // Only ASCII capitals are lowered, so "TRUE" parses to true, while "yes" returns false and
  // leaves flag untouched.
  std::string lower;
  for (char c : text)
    lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "true" || lower == "1")
    flag = true;
  else if (lower == "false" || lower == "0")
    flag = false;
  else
    return false;
  return true;
}

// Item text wins over an index: "5V" gives 1, "1" gives index 1 unless some item is literally "1";
// signs fail the digit check and an out-of-range number gives -1.
int ParseListChoice(const std::string& text, const std::vector<std::string>& items) {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == text)
      return static_cast<int>(i);
  if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) {
    long index = std::strtol(text.c_str(), nullptr, 10);
    if (index >= 0 && static_cast<size_t>(index) < items.size())
      return static_cast<int>(index);
  }
  return -1;
}
} // namespace

std::vector<FlashDownloadOption> ShowFlashDownloadOptions(DriverConfig& config) {
  OpenForm open(config);
  std::vector<FlashDownloadOption> options;
  for (const auto& o : kOptions) {
    FlashDownloadOption option;
    option.name = o.name;
    option.label = o.label;
    // Reflects the state after OnInit, so Load code with info is reported as not changeable.
    option.changeable = open.form.IsEnabled(o.id);
    if (o.kind == OptionKind::List) {
      option.choices = open.form.Items(o.id);
      option.value = open.form.Text(o.id);
    } else {
      // Any state other than unchecked is reported as "true".
      option.value = FlagText(open.form.GetCheck(o.id) != platform::kUnchecked);
    }
    options.push_back(std::move(option));
  }
  return options;
}

OptionChange ChangeFlashDownloadOption(DriverConfig& config, const std::string& name,
                                       const std::string& value) {
  const OptionControl* option = nullptr;
  for (const auto& o : kOptions)
    if (name == o.name)
      option = &o;
  if (!option)
    return OptionChange::UnknownOption;

  // The form is opened on a copy: a refused change leaves the record as it was.
  DriverConfig edited = config;
  OpenForm open(edited);
  platform::DialogForm& form = open.form;
  // A disabled control is refused before its value is parsed.
  if (!form.IsEnabled(option->id))
    return OptionChange::NotChangeable;
  switch (option->kind) {
  case OptionKind::Radio: {
    bool on = false;
    // A radio button is chosen by clicking it; it cannot be cleared itself.
    if (!ParseFlag(value, on) || (!on && form.GetCheck(option->id) != platform::kUnchecked))
      return OptionChange::BadValue;
    if (on)
      form.Click(open.dialog, option->id);
    break;
  }
  case OptionKind::Check: {
    bool on = false;
    if (!ParseFlag(value, on))
      return OptionChange::BadValue;
    // Clicks only when the box differs from the wanted state, so a box already matching is left
    // alone.
    if ((form.GetCheck(option->id) == platform::kChecked) != on)
      form.Click(open.dialog, option->id);
    break;
  }
  case OptionKind::List: {
    int index = ParseListChoice(value, form.Items(option->id));
    if (index < 0)
      return OptionChange::BadValue;
    form.Choose(open.dialog, option->id, index);
    break;
  }
  }
  // Clicking OK runs StoreAndClose, which fills edited.Settings from the form and writes the
  // settings.
  form.Click(open.dialog, IdOk);
  // Only Settings is copied back; any other field of the copy is discarded.
  config.Settings = edited.Settings;
  return OptionChange::Done;
}

std::string DescribeOptionChange(OptionChange change) {
  switch (change) {
  case OptionChange::Done:
    return "stored";
  case OptionChange::UnknownOption:
    return "no such option";
  case OptionChange::BadValue:
    return "value not accepted (flags take true or false, radio buttons only true, lists one "
           "of their items)";
  case OptionChange::NotChangeable:
    return "the option cannot be changed in the dialog";
  }
  // Reached only for a value outside the enumerators, giving an empty text.
  return {};
}

} // namespace flashdialog
