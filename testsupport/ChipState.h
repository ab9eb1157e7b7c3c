#pragma once
// The virtual probe's state file (probexsim --state): a 16-byte tag, the
// sizes of the code, option and EEPROM areas (32-bit little-endian), the
// protection byte, then the three memories. Empty areas when the file is
// missing or does not add up.
#include <cstdint>
#include <string>

#include "StagePaths.h"

namespace testsupport {

struct ChipState {
  std::string code, option, eeprom;
};

inline ChipState ReadChipState(const std::string& path) {
  std::string bytes = ReadFile(path);
  auto le32 = [&](size_t at) {
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
           uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
  };
  ChipState state;
  if (bytes.size() < 29)
    return state;
  size_t code = le32(16), option = le32(20), eeprom = le32(24);
  if (bytes.size() != 29 + code + option + eeprom)
    return state;
  state.code = bytes.substr(29, code);
  state.option = bytes.substr(29 + code, option);
  state.eeprom = bytes.substr(29 + code + option, eeprom);
  return state;
}

} // namespace testsupport
