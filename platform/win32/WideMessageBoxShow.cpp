/*
 * Shows a message box that stays above windows of all applications.
 */
#include <windows.h>

#include <string>

namespace platform::detail {
int ShowRealWideMessageBox(const std::wstring& caption, const std::wstring& text, unsigned style) {
  return MessageBoxW(nullptr, text.c_str(), caption.c_str(), style | MB_SYSTEMMODAL);
}
} // namespace platform::detail
