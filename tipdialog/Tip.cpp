/*
 * Connects the option file to the two clock radio buttons. OnInit checks one of them from the
 * stored choice. OnCommand keeps them exclusive on clicks and, on OK, writes "clk" back and ends
 * the dialog. Each handler loads the file anew, so nothing is held between them.
 */
#include "tipdialog/Tip.h"

#include <string>

#include "inifile/IniDocument.h"

namespace tipdialog {

const std::vector<platform::ControlDefinition>& Controls() {
  using platform::ControlKind;
  static const std::vector<platform::ControlDefinition> controls = {
      {IdOk, ControlKind::PushButton, "OK", true, true},
      {-1, ControlKind::Static, "", true, true}, // the clock explanation starts the group
      {-1, ControlKind::GroupBox, "", true, false},
      {IdAbove4MHz, ControlKind::AutoRadio, "", true, false},
      {IdBelow4MHz, ControlKind::AutoRadio, "", true, false},
      {-1, ControlKind::GroupBox, "", true, false},
      {-1, ControlKind::Static, "", true, true}, // the low-power text ends it
  };
  return controls;
}

void Tip::OnInit(platform::DialogControls& c) {
  IniDocument doc;
  doc.Load(optionFile_);
  // Only a stored 1 checks the upper button; 0, a missing value or any other number checks the
  // lower one.
  const bool above = StoredClock(doc) == 1;
  c.SetCheck(IdAbove4MHz, above ? platform::kChecked : platform::kUnchecked);
  c.SetCheck(IdBelow4MHz, above ? platform::kUnchecked : platform::kChecked);
  // Rewritten in the library's format; a missing file is created empty.
  doc.SaveAs(optionFile_);
}

void Tip::OnCommand(platform::DialogControls& c, int id, int notification) {
  // Only clicks act; other notifications from the same controls are ignored.
  if (notification != platform::kNotifyClicked)
    return;
  switch (id) {
  case IdAbove4MHz:
    if (c.GetCheck(IdAbove4MHz) == platform::kChecked)
      c.SetCheck(IdBelow4MHz, platform::kUnchecked);
    break;
  case IdBelow4MHz:
    if (c.GetCheck(IdBelow4MHz) == platform::kChecked)
      c.SetCheck(IdAbove4MHz, platform::kUnchecked);
    break;
  case IdOk: {
    IniDocument doc;
    doc.Load(optionFile_);
    // Stores 1 when the upper button is checked and 0 otherwise, so after OK the choice always
    // sits in this folder's file.
    const int above = c.GetCheck(IdAbove4MHz) == platform::kChecked ? 1 : 0;
    doc.SetValue("option", "clk", std::to_string(above), "");
    doc.SaveAs(optionFile_);
    result = platform::kIdOkButton;
    c.End(platform::kIdOkButton);
    break;
  }
  case platform::kIdCancelButton:
    // Escape and the close box store nothing.
    result = platform::kIdCancelButton;
    c.End(platform::kIdCancelButton);
    break;
  default:
    break;
  }
}

} // namespace tipdialog
