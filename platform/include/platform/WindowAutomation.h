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

} // namespace platform
