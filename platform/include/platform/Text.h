#pragma once
#include <string>

namespace platform {
// 8-bit text in the system code page to wide text (UTF-16 on Windows).
std::wstring AnsiToWide(const std::string& text);
// Wide text to the system code page; characters it cannot hold become '?'.
std::string WideToAnsi(const std::wstring& text);
} // namespace platform
