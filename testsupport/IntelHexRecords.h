#pragma once
// Intel HEX text for tests that feed readers good and bad files: one record
// with its checksum computed, and the end record.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

inline std::string HexRecord(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> raw{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
                           static_cast<uint8_t>(offset), type};
  raw.insert(raw.end(), data.begin(), data.end());
  uint8_t sum = 0;
  for (uint8_t b : raw)
    sum = static_cast<uint8_t>(sum + b);
  raw.push_back(static_cast<uint8_t>(-sum));
  static const char digits[] = "0123456789ABCDEF";
  std::string text = ":";
  for (uint8_t b : raw) {
    text += digits[b >> 4];
    text += digits[b & 0xF];
  }
  return text + "\n";
}

constexpr const char* kHexEndRecord = ":00000001FF\n";

} // namespace testsupport
