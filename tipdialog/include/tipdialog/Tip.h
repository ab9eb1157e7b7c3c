#pragma once
// The KyraC1 tip dialog (template 1000): the user's main-clock choice
// between the option file ".//KyraM4E.ini" and the two radio buttons. The
// behaviour is written against platform::DialogControls, so it runs on the
// real window and on a platform::DialogForm.
#include <vector>

#include "platform/DialogForm.h"
#include "platform/ModalDialog.h"

namespace tipdialog {

constexpr int kTemplateId = 1000;
constexpr int IdOk = 1;
constexpr int IdAbove4MHz = 1000;
constexpr int IdBelow4MHz = 1001;
extern const char* const kOptionFile;

// The controls that take part, in tab order, for a form without a window.
const std::vector<platform::ControlDefinition>& Controls();

class Tip final : public platform::DialogBehaviour {
public:
  void OnInit(platform::DialogControls& controls) override;
  void OnCommand(platform::DialogControls& controls, int id, int notification) override;

  // The dialog's result once closed: 1 OK, 2 closed otherwise, -1 not shown.
  int result = -1;
};

} // namespace tipdialog
