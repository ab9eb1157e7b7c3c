/*
 * Converts between UTF-16 and narrow text in the ANSI, GBK and UTF-8 code pages. Every function
 * passes explicit lengths, so no terminator is added and embedded nulls are kept. Each measures
 * the output first, then converts into a buffer of that size. Empty input gives empty output.
 */
#include "platform/Text.h"

#include <windows.h>

namespace platform {
std::wstring AnsiToWide(const std::string& text) {
  if (text.empty())
    return {};
  // With an explicit length the count excludes a terminator, so the string holds only converted
  // characters.
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string WideToAnsi(const std::wstring& text) {
  if (text.empty())
    return {};
  int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n,
                      nullptr, nullptr);
  return narrow;
}
} // namespace platform

namespace platform {
namespace {
std::wstring FromCodePage(UINT codePage, const std::string& text) {
  if (text.empty())
    return {};
  int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // A conversion error gives 0, and the result is then empty instead of partial.
  if (n <= 0)
    return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}
} // namespace

std::wstring GbkToWide(const std::string& text) {
  return FromCodePage(936, text);
}

std::wstring Utf8ToWide(const std::string& text) {
  return FromCodePage(CP_UTF8, text);
}

std::string WideToUtf8(const std::wstring& text) {
  if (text.empty())
    return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  // A zero count, e.g. from a conversion error, returns empty text.
  if (n <= 0)
    return {};
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), n,
                      nullptr, nullptr);
  return narrow;
}
} // namespace platform
