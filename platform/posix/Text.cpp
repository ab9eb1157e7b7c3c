/*
 * Converts between 8-bit, wide and UTF-8 text without a system code page: 8-bit text is taken as
 * Latin-1, GBK goes through iconv, and UTF-8 is encoded and decoded by hand.
 */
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

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace platform {
// wchar_t holds one Unicode code point here (UTF-32).
std::wstring GbkToWide(const std::string& text) {
  if (text.empty())
    return {};
  iconv_t cd = iconv_open("WCHAR_T", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1))
    return {};
  // Each GBK character takes one or two bytes and yields one code point, and each replaced byte
  // yields one too, so one wide character per input byte, plus one, is enough room.
  std::wstring wide(text.size() + 1, L'\0');
  std::string input = text;
  char* in = input.data();
  size_t inLeft = input.size();
  char* out = reinterpret_cast<char*>(wide.data());
  size_t outLeft = wide.size() * sizeof(wchar_t);
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1))
      continue;
    // Other errors, such as a full output buffer, end the conversion and keep what was converted
    // so far.
    if (errno != EILSEQ && errno != EINVAL)
      break;
    // A byte that starts no GBK character becomes U+FFFD, as Windows does.
    if (outLeft < sizeof(wchar_t))
      break;
    wchar_t replacement = 0xFFFD;
    std::memcpy(out, &replacement, sizeof replacement);
    out += sizeof replacement;
    outLeft -= sizeof replacement;
    ++in;
    --inLeft;
  }
  iconv_close(cd);
  // Shrinks the result to the characters actually written.
  wide.resize(static_cast<size_t>(reinterpret_cast<wchar_t*>(out) - wide.data()));
  return wide;
}

std::string WideToUtf8(const std::wstring& text) {
  std::string out;
  for (wchar_t wc : text) {
    auto c = static_cast<char32_t>(wc);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      // For U+00E9, 0xC0|(0xE9>>6) gives 0xC3 and 0x80|(0xE9&0x3F) gives 0xA9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    // The lead byte alone sets how many bytes follow; a sequence cut short by the end of the text
    // is decoded from the bytes that remain.
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    size_t j = i + 1;
    for (int k = 0; k < extra && j < text.size(); ++k, ++j)
      c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
    out.push_back(static_cast<wchar_t>(c));
    i = j;
  }
  return out;
}
} // namespace platform
