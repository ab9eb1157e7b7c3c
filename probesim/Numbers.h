#pragma once
// Numbers on probexsim's command lines (both modes): digits only, no sign,
// no spaces (the grammar of NumberText.h).
#include <cstdint>
#include <string>

namespace probesim {

// Decimal, or hexadecimal after "0x"; false when text is anything else or
// larger than max.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t& out);

// Hexadecimal with or without "0x"; false when text is anything else or
// larger than max.
bool ParseHex(const std::string& text, uint64_t max, uint64_t& out);

} // namespace probesim
