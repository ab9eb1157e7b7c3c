#pragma once
// The Flash Download dialog's options without a window (for hosts on systems
// without a desktop): shown as the dialog shows them on opening, changed as a
// user changes them before pressing OK. Both go through the dialog's own
// behaviour, so the settings file ends up as the dialog leaves it.
#include <string>
#include <vector>

#include "driverconfig/DriverConfig.h"

namespace flashdialog {

struct FlashDownloadOption {
  std::string name;                 // the settings key ("Erase_Full_Chip", "VDD")
  std::string label;                // the dialog's text ("Erase Full Chip", "IC Power")
  std::string value;                // "true"/"false", or the list item; "" when none is chosen
  std::vector<std::string> choices; // the list items, for the two lists
  bool changeable = true;           // false for the dialog's disabled controls
};

// Reads the settings file as the dialog's opening does (creating a missing
// one) into config.Settings and lists the options in the dialog's tab order.
std::vector<FlashDownloadOption> ShowFlashDownloadOptions(DriverConfig& config);

enum class OptionChange { Done, UnknownOption, BadValue, NotChangeable };
// Opens the dialog's form, sets one option (a flag "true"/"false"; a radio
// button only "true", which clears the others of its group; a list its item
// text or index) and presses OK: config.Settings and the settings file take
// every control's state. Nothing is stored when the change is refused.
OptionChange ChangeFlashDownloadOption(DriverConfig& config, const std::string& name,
                                       const std::string& value);
// The text of a refusal, for a command line.
std::string DescribeOptionChange(OptionChange change);

} // namespace flashdialog
