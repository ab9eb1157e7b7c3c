#pragma once
#include <string>

namespace platform {
// 8-bit text in the system code page to wide text (UTF-16 on Windows).
std::wstring AnsiToWide(const std::string& text);
// Wide text to the system code page; characters it cannot hold become '?'.
std::string WideToAnsi(const std::wstring& text);
// Text in the simplified-Chinese code page (GBK, Windows code page 936) to
// wide text, whatever the system code page is.
std::wstring GbkToWide(const std::string& text);
// Wide text to UTF-8 and back (for logs and tests).
std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
} // namespace platform
