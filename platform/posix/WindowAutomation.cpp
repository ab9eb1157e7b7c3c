/*
 * Gives the window-automation calls bodies for builds without windows: queries return a null
 * handle, 0, -1 or an empty result, and the click, key, combo and close actions do nothing.
 */
#include "platform/WindowAutomation.h"

namespace platform {
// No windows on this build: nothing is ever found, so nothing can be driven.
WindowRef WaitForDialog(const std::wstring&, int) {
  return 0;
}
bool WaitForWindowGone(WindowRef, int) {
  // Reports the window as already gone, so a caller waiting for a dialog to close never stalls
  // until its time limit.
  return true;
}
WindowView ReadWindow(WindowRef) {
  return {};
}
WindowView ReadControl(WindowRef, int) {
  return {};
}
std::vector<int> ControlOrder(WindowRef) {
  return {};
}
std::vector<std::wstring> UnnamedControlTexts(WindowRef) {
  return {};
}
std::vector<WindowView> ReadControls(WindowRef) {
  return {};
}
std::vector<std::wstring> ComboItems(WindowRef, int) {
  return {};
}
int ComboSelection(WindowRef, int) {
  return -1;
}
std::vector<TooltipView> ReadTooltips(WindowRef) {
  return {};
}
void Click(WindowRef, int) {}
void ChooseComboItem(WindowRef, int, int) {}
void PressKey(WindowRef, Key) {}
void PressCloseBox(WindowRef) {}
WindowRef OpenHostWindow(const std::wstring&) {
  return 0;
}
void CloseHostWindow(WindowRef) {}
uint32_t WindowThread(WindowRef) {
  return 0;
}
void QuitThreadLoop(uint32_t) {}
Version5Tooltips::Version5Tooltips() = default;
Version5Tooltips::~Version5Tooltips() = default;
} // namespace platform
