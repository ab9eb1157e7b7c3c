/*
 * Wraps the NumberText parsers so that probexsim's option code gets a bool result and an out
 * parameter instead of an optional.
 */
#include "Numbers.h"

#include <optional>
#include <string_view>

#include "NumberText.h"

namespace probesim {

namespace {

// Leaves out untouched when value is empty, so callers keep their prior value on a refused number.
bool Take(std::optional<uint64_t> value, uint64_t& out) {
  if (!value)
    return false;
  out = *value;
  return true;
}

} // namespace

bool ParseNumber(const std::string& text, uint64_t max, uint64_t& out) {
  return Take(numbertext::ParseNumber(text, max), out);
}

bool ParseHex(const std::string& text, uint64_t max, uint64_t& out) {
  std::string_view digits = text;
  // The prefix is optional here, so "1F" and "0x1F" both give 31.
  if (numbertext::HasHexPrefix(digits))
    digits.remove_prefix(2);
  return Take(numbertext::ParseDigits(digits, 16, max), out);
}

} // namespace probesim
