#include <cstdio>
#include <string>

#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace platform::detail {
// Without a desktop the box is its text on standard error (UTF-8), answered
// with the default button.
int ShowRealWideMessageBox(const std::wstring& caption, const std::wstring& text, unsigned style) {
  std::fprintf(stderr, "[%s] %s\n", WideToUtf8(caption).c_str(), WideToUtf8(text).c_str());
  std::fflush(stderr);
  return (style & 0xF) == kMbYesNo ? kIdYes : kIdOk;
}
} // namespace platform::detail
