#pragma once
// Text helpers of the INI library: byte strings in the system code page, so
// only ASCII letters and ASCII white space are treated specially.
#include <cstdint>
#include <string>

namespace inifile {

// Removes blanks, tabs, line feeds, vertical tabs, form feeds and carriage
// returns from both ends.
std::string Trim(const std::string& text);

struct SplitResult {
  std::string left;
  std::string right;
  bool found = false;
};
// Splits at the first occurrence of the one-character separator; both parts
// trimmed. Not found: the whole trimmed text on the left.
SplitResult Split(const std::string& text, char separator);

// Equal after upper-casing ASCII letters.
bool EqualsIgnoreCase(const std::string& a, const std::string& b);

// Decimal text to a 32-bit integer as the C library reads it: leading white
// space, optional sign, digits up to the first other character, 0 without
// digits. Values beyond the 32-bit range are clamped.
int32_t ParseDecimal(const std::string& text);

} // namespace inifile
