/*
 * String helpers the INI document uses to parse lines: trimming ASCII white space, splitting at
 * the first separator, comparing without letter case and reading clamped decimals, all on plain
 * bytes.
 */
#include "IniText.h"

#include <cstdint>
#include <limits>

namespace inifile {
namespace {
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
} // namespace

std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsSpace(text[begin]))
    ++begin;
  while (end > begin && IsSpace(text[end - 1]))
    --end;
  return text.substr(begin, end - begin);
}

SplitResult Split(const std::string& text, char separator) {
  SplitResult result;
  size_t at = text.find(separator);
  if (at == std::string::npos) {
    // With no separator, found stays false and right stays empty; ParseKeyLine treats this as a
    // bad line.
    result.left = Trim(text);
    return result;
  }
  result.left = Trim(text.substr(0, at));
  result.right = Trim(text.substr(at + 1));
  result.found = true;
  return result;
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i]))
      return false;
  return true;
}

int32_t ParseDecimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate with headroom and clamp, so long digit runs cannot overflow.
  const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                 : std::numeric_limits<int32_t>::max();
  int64_t value = 0;
  // Reading stops at the first non-digit, so "+12ab" gives 12 and "abc" gives 0.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // For negatives the limit is 2147483648, one above INT32_MAX, so "-99999999999" clamps there
    // and negates to INT32_MIN, while "99999999999" stops at 2147483647.
    if (value > limit)
      value = limit;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

} // namespace inifile
