#include "platform/Text.h"

namespace platform {
// Linux has no ANSI code page of its own here: 8-bit text is taken as Latin-1,
// which maps every byte to one character and back.
std::wstring AnsiToWide(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (unsigned char c : text)
    wide.push_back(static_cast<wchar_t>(c));
  return wide;
}

std::string WideToAnsi(const std::wstring& text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (wchar_t c : text)
    narrow.push_back(static_cast<unsigned>(c) < 256 ? static_cast<char>(c) : '?');
  return narrow;
}
} // namespace platform
