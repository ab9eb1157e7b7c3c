#include <cstdio>
#include <string>

#include "MessageBoxShared.h"
#include "platform/MessageBox.h"

namespace platform::detail {
// Without a desktop a box is its text on standard error; it is taken as
// answered with the default button.
int ShowRealMessageBox(const std::string& caption, const std::string& text, unsigned style) {
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  unsigned buttons = style & 0xF;
  if (buttons == kMbYesNo)
    return kIdYes;
  return kIdOk;
}
} // namespace platform::detail
