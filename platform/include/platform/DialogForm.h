#pragma once
// A dialog's controls kept in memory: runs a DialogBehaviour without a window
// (for tools on systems without a desktop, and for tests), with the buttons
// and lists acting as the Windows controls do.
#include <string>
#include <vector>

#include "platform/ModalDialog.h"

namespace platform {

enum class ControlKind {
  PushButton,
  GroupBox,
  Static,
  AutoRadio, // a click checks it and clears the other radio buttons of its group
  AutoCheck, // a click toggles it
  Combo,
  SortedCombo
};

struct ControlDefinition {
  int id = -1;
  ControlKind kind = ControlKind::Static;
  std::string text;
  bool enabled = true;
  bool groupStart = false; // the first control of a group (the dialog's first always is)
};

class DialogForm final : public DialogControls {
public:
  explicit DialogForm(std::vector<ControlDefinition> controls);

  // What a user does. Each answers false (and does nothing) when the control
  // is missing or disabled, or the dialog has ended.
  bool Open(DialogBehaviour& behaviour);
  bool Click(DialogBehaviour& behaviour, int id);
  bool Choose(DialogBehaviour& behaviour, int id, int index);
  bool Escape(DialogBehaviour& behaviour);

  bool Ended() const { return ended_; }
  int Result() const { return result_; }
  std::vector<std::string> Items(int id) const;
  struct Tooltip {
    int id;
    std::string text;
  };
  const std::vector<Tooltip>& Tooltips() const { return tooltips_; }

  int GetCheck(int id) override;
  void SetCheck(int id, int state) override;
  bool IsEnabled(int id) override;
  void Enable(int id, bool enabled) override;
  std::string Text(int id) override;
  void AddItem(int id, const std::string& text) override;
  void InsertItem(int id, int index, const std::string& text) override;
  int Selection(int id) override;
  void Select(int id, int index) override;
  bool AddTooltip(int id, const std::string& text) override;
  void End(int result) override;

private:
  struct Control {
    ControlDefinition definition;
    int check = 0;
    std::vector<std::string> items;
    int selection = -1;
  };
  Control* Find(int id);
  const Control* Find(int id) const;

  std::vector<Control> controls_;
  std::vector<Tooltip> tooltips_;
  bool ended_ = false;
  int result_ = 0;
};

} // namespace platform
