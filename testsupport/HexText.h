#pragma once
// Numbers as the recording request stand-ins write them: upper-case hex,
// zero-padded to width digits.
#include <cstdint>
#include <cstdio>
#include <string>

namespace testsupport {

inline std::string Hex(uint32_t value, int width = 2) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", width, static_cast<unsigned>(value));
  return text;
}

} // namespace testsupport
