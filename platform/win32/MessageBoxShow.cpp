/*
 * Shows a real Windows box, system-modal and without an owner, with its ANSI text converted to
 * wide.
 */
#include <windows.h>

#include <string>

#include "MessageBoxShared.h"
#include "platform/Text.h"

namespace platform::detail {
int ShowRealMessageBox(const std::string& caption, const std::string& text, unsigned style) {
  return MessageBoxW(nullptr, AnsiToWide(text).c_str(), AnsiToWide(caption).c_str(),
                     style | MB_SYSTEMMODAL);
}
} // namespace platform::detail
