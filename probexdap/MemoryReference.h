#pragma once
// Memory references as uvhost writes addresses: "x:0x0100" XDATA, "d:0x30"
// DATA (SFRs from 0x80), "i:0x80" IDATA, "p:0x10" PDATA, "c:0x0100" or a
// bare number code; numbers 0x-hexadecimal or decimal.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace probexdap {

struct MemoryReference {
  char space = 'c';
  uint32_t address = 0;
};

std::optional<MemoryReference> ParseMemoryReference(std::string_view text);
std::string FormatMemoryReference(const MemoryReference& ref);
// The highest address + 1 of a space.
uint32_t SpaceSize(char space);

std::string Base64(const std::vector<uint8_t>& bytes);

} // namespace probexdap
