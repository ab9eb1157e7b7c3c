#include "Numbers.h"

namespace probesim {

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// At least one digit of base and nothing else, at most max.
bool ParseDigits(const std::string& text, size_t from, unsigned base, uint64_t max, uint64_t& out) {
  if (from >= text.size())
    return false;
  uint64_t v = 0;
  for (size_t i = from; i < text.size(); ++i) {
    int d = DigitValue(text[i]);
    if (d < 0 || unsigned(d) >= base || unsigned(d) > max || v > (max - unsigned(d)) / base)
      return false;
    v = v * base + unsigned(d);
  }
  out = v;
  return true;
}

bool HasHexPrefix(const std::string& text) {
  return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

} // namespace

bool ParseNumber(const std::string& text, uint64_t max, uint64_t& out) {
  return HasHexPrefix(text) ? ParseDigits(text, 2, 16, max, out)
                            : ParseDigits(text, 0, 10, max, out);
}

bool ParseHex(const std::string& text, uint64_t max, uint64_t& out) {
  return ParseDigits(text, HasHexPrefix(text) ? 2 : 0, 16, max, out);
}

} // namespace probesim
