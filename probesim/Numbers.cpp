#include "Numbers.h"

#include <cstdlib>

namespace probesim {

bool ParseNumber(const std::string& text, uint64_t max, uint64_t& out) {
  if (text.empty())
    return false;
  char* end = nullptr;
  int base = (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) ? 16 : 10;
  unsigned long long v = std::strtoull(text.c_str(), &end, base);
  if (*end != '\0' || v > max || text[0] == '-')
    return false;
  out = v;
  return true;
}

bool ParseHex(const std::string& text, uint64_t max, uint64_t& out) {
  std::string t = text;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
    t = t.substr(2);
  if (t.empty() || t.size() > 16)
    return false;
  char* end = nullptr;
  unsigned long long v = std::strtoull(t.c_str(), &end, 16);
  if (*end != '\0' || v > max)
    return false;
  out = v;
  return true;
}

} // namespace probesim
