#pragma once
// Modal dialogs run from a template in a module's resources. The dialog's
// behaviour is written against DialogControls, so it runs the same on the
// real window (Windows) and on a stand-in in tests; this header holds no
// window types.
#include <string>

namespace platform {

// Command identifiers and notifications, with the values Windows uses.
constexpr int kIdOkButton = 1;
constexpr int kIdCancelButton = 2;
constexpr int kNotifyClicked = 0;         // BN_CLICKED
constexpr int kNotifySelectionChange = 1; // CBN_SELCHANGE

// Check states of buttons.
constexpr int kUnchecked = 0;
constexpr int kChecked = 1;
constexpr int kIndeterminate = 2;

// The open dialog's controls, addressed by id. Texts are 8-bit text in the
// system code page.
class DialogControls {
public:
  virtual int GetCheck(int id) = 0;
  virtual void SetCheck(int id, int state) = 0;
  virtual bool IsEnabled(int id) = 0;
  virtual void Enable(int id, bool enabled) = 0;
  virtual std::string Text(int id) = 0;
  // Adds an item to a combo box's list (at its sorted place when the list sorts).
  virtual void AddItem(int id, const std::string& text) = 0;
  // Inserts an item at a position of a combo box's list, bypassing its sorting.
  virtual void InsertItem(int id, int index, const std::string& text) = 0;
  // Selected index of a combo box; -1 when none.
  virtual int Selection(int id) = 0;
  // Selects an index; an index outside the list leaves none selected.
  virtual void Select(int id, int index) = 0;
  // Registers a tooltip for a control with the dialog's tooltip control
  // (created on first use); false when the control is missing or the
  // tooltip control refused the tool.
  virtual bool AddTooltip(int id, const std::string& text) = 0;
  // Ends the modal run with this result once the current handler returns.
  virtual void End(int result) = 0;

protected:
  ~DialogControls() = default;
};

class DialogBehaviour {
public:
  virtual void OnInit(DialogControls& controls) = 0;
  // A command from a control: a button click (id 1 also for Enter, id 2 also
  // for Escape and the close box) or a combo box's selection change.
  virtual void OnCommand(DialogControls& controls, int id, int notification) = 0;

protected:
  ~DialogBehaviour() = default;
};

enum class DialogOwner {
  None,        // no owner window at all
  ActiveWindow // the calling thread's active window, disabled while the dialog runs
};

// Runs template templateId of the module that contains addressInModule as a
// modal dialog on the calling thread and returns the result given to End.
// Mouse moves inside the dialog are relayed to its tooltip control before the
// dialog handles them. -1 when the dialog cannot be shown (no template, no
// desktop, or a build without windows: there OnInit is not called), and when
// it is destroyed before it ends (with its owner window): the run ends then.
int RunModalDialog(const void* addressInModule, int templateId, DialogBehaviour& behaviour,
                   DialogOwner owner = DialogOwner::None);

} // namespace platform
