#pragma once
#include <string>

namespace platform::detail {
// Shows the box for real (OS-specific part).
int ShowRealMessageBox(const std::string& caption, const std::string& text, unsigned style);
} // namespace platform::detail
