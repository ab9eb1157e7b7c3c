// ParseHexText against a plain model of the rule: the first 31 characters,
// an optional "0x" in either case, every hexadecimal digit shifted in (only
// the last eight count), everything else skipped.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driverconfig/McuFiles.h"

namespace {
uint32_t Model(const std::string& text) {
  const std::string head = text.substr(0, 31);
  size_t i = head.size() >= 2 && head[0] == '0' && (head[1] == 'x' || head[1] == 'X') ? 2 : 0;
  uint32_t value = 0;
  for (; i < head.size(); ++i) {
    const char c = head[i];
    int digit = -1;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    if (digit >= 0)
      value = (value << 4) | static_cast<uint32_t>(digit);
  }
  return value;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const uint32_t got = ParseHexText(text);
  const uint32_t want = Model(text);
  if (got != want) {
    std::fprintf(stderr, "ParseHexText gave 0x%08X, the rule 0x%08X\n", got, want);
    std::abort();
  }
  return 0;
}
