#pragma once
// Numbers that people type on command lines and in scripts: decimal, or
// hexadecimal after "0x" or "0X", never above the caller's maximum. Nothing
// else is a number: no sign, no blanks, no empty text, no bare "0x", nothing
// that overflows. Leading zeros are allowed and never mean octal ("08" is 8).
#include <cstdint>
#include <optional>
#include <string_view>

namespace numbertext {

// The value of one hexadecimal digit in either case; -1 for anything else.
constexpr int DigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// At least one digit of `base` (2 to 16) and nothing else, at most max.
constexpr std::optional<uint64_t> ParseDigits(std::string_view digits, unsigned base,
                                              uint64_t max) {
  if (digits.empty())
    return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    int d = DigitValue(c);
    // value * base + d <= max, asked without overflowing.
    if (d < 0 || unsigned(d) >= base || unsigned(d) > max || value > (max - unsigned(d)) / base)
      return std::nullopt;
    value = value * base + unsigned(d);
  }
  return value;
}

// "0x" or "0X" with something after it.
constexpr bool HasHexPrefix(std::string_view text) {
  return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Decimal, or hexadecimal after "0x"/"0X"; nullopt for anything else or a
// value above max.
constexpr std::optional<uint64_t> ParseNumber(std::string_view text, uint64_t max = UINT64_MAX) {
  return HasHexPrefix(text) ? ParseDigits(text.substr(2), 16, max) : ParseDigits(text, 10, max);
}

} // namespace numbertext
