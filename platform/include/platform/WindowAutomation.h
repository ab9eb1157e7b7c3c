#pragma once
// Reading and driving the dialogs of this process the way a user does: find
// the window, read its controls by id, click, press keys. For tests and
// diagnostics; on builds without windows nothing is ever found.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using WindowRef = std::uintptr_t; // 0: none

// A visible top-level dialog of this process with exactly this caption;
// waits up to timeoutMs for it to appear.
WindowRef WaitForDialog(const std::wstring& caption, int timeoutMs);
// True once the window is gone (waits up to timeoutMs).
bool WaitForWindowGone(WindowRef window, int timeoutMs);

struct WindowView {
  bool exists = false;
  std::wstring className; // lower case ("button", "combobox", "static", "#32770")
  std::wstring text;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  bool enabled = false;
  bool visible = false;
  int check = 0; // buttons: 0 clear, 1 checked, 2 indeterminate
  // Controls: dialog units, relative to the dialog's client area. A dialog
  // itself: w and h are its client area in its own dialog units (what its
  // template gives), x and y stay 0.
  int x = 0, y = 0, w = 0, h = 0;
  bool hasOwner = false;
  bool isActive = false; // the foreground window
};
WindowView ReadWindow(WindowRef window);
WindowView ReadControl(WindowRef dialog, int id);
// The dialog's child controls in tab (creation) order, by id (-1: no id).
std::vector<int> ControlOrder(WindowRef dialog);
// Texts of the dialog's child controls without an id, in creation order.
std::vector<std::wstring> UnnamedControlTexts(WindowRef dialog);
// Every child control of the dialog, named or not, in creation order.
std::vector<WindowView> ReadControls(WindowRef dialog);

std::vector<std::wstring> ComboItems(WindowRef dialog, int id);
int ComboSelection(WindowRef dialog, int id); // -1: none

struct TooltipView {
  int controlId = 0;
  std::wstring text;
};
// The tools registered with the dialog's tooltip control, in registration order.
std::vector<TooltipView> ReadTooltips(WindowRef dialog);

// A mouse click on a button (BM_CLICK).
void Click(WindowRef dialog, int id);
// A user's choice in a combo box's list: the selection moves and the dialog
// is told of the change.
void ChooseComboItem(WindowRef dialog, int id, int index);
enum class Key { Enter, Escape };
// The key pressed on the control that has the focus in that dialog.
void PressKey(WindowRef dialog, Key key);
// The window's close box.
void PressCloseBox(WindowRef window);

// --- An outside host's side -------------------------------------------------------
// A plain top-level window on the calling thread, shown and active, as a
// host's main window is: a dialog opened on this thread takes it as owner.
// Its thread destroys it when it is asked to close.
WindowRef OpenHostWindow(const std::wstring& title);
// Asks the host window to close (a posted WM_CLOSE): the thread that runs its
// messages destroys it, and with it every window it owns.
void CloseHostWindow(WindowRef window);
// The thread that runs the window's messages (0: none).
uint32_t WindowThread(WindowRef window);
// Ends the message loop that runs on that thread (a posted quit request).
void QuitThreadLoop(uint32_t thread);

// While it lives, tooltip controls created in this process take tools only in
// the sizes that version 5 of the common controls takes (TTTOOLINFOW up to
// lParam), as in a host without a version-6 manifest, whatever the system's
// own control accepts. Installed() is false when it could not be put in place
// (or on builds without windows).
class Version5Tooltips {
public:
  Version5Tooltips();
  ~Version5Tooltips();
  Version5Tooltips(const Version5Tooltips&) = delete;
  Version5Tooltips& operator=(const Version5Tooltips&) = delete;
  bool Installed() const { return installed_; }

private:
  bool installed_ = false;
};

} // namespace platform
