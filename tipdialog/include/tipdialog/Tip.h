#pragma once
// The KyraC1 tip dialog (template 1000): the user's main-clock choice
// between the option file (tipdialog/OptionFile.h) and the two radio buttons.
// The behaviour is written against platform::DialogControls, so it runs on
// the real window and on a platform::DialogForm.
#include <string>
#include <vector>

#include "platform/DialogForm.h"
#include "platform/ModalDialog.h"
#include "tipdialog/OptionFile.h"

namespace tipdialog {

constexpr int kTemplateId = 1000;
constexpr int IdOk = 1;
constexpr int IdAbove4MHz = 1000;
constexpr int IdBelow4MHz = 1001;

// The controls that take part, in tab order, for a form without a window.
const std::vector<platform::ControlDefinition>& Controls();

class Tip final : public platform::DialogBehaviour {
public:
  // The option file is the one in this folder (ending with its separator):
  // the tip module's own, where the plug-in that shows the tip reads it.
  explicit Tip(std::string folder) : optionFile_(OptionFileIn(folder)) {}

  void OnInit(platform::DialogControls& controls) override;
  void OnCommand(platform::DialogControls& controls, int id, int notification) override;

  // The dialog's result once closed: 1 OK, 2 closed otherwise, -1 not shown
  // (or destroyed with its owner window before it ended).
  int result = -1;

private:
  std::string optionFile_;
};

} // namespace tipdialog
