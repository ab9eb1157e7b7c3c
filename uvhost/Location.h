#pragma once
// Addresses as the command language writes them, and the IDE's tagged
// 32-bit addresses (space byte on top) the driver takes:
//   c:0x0100   x:counter   x:buffer+4   d:0x81 (an SFR)   i:0x80   main
#include <cstdint>
#include <optional>
#include <string>

#include "Symbols.h"

namespace uvhost {

struct Location {
  Space space = Space::Code;
  uint32_t offset = 0;
  uint32_t Tagged() const;
};

// Numbers: 0x… hexadecimal or decimal; nullopt on anything else or overflow.
std::optional<uint32_t> ParseNumber(const std::string& text);

// Without a space prefix a symbol keeps its own space and a bare number is
// taken in `fallback`. On failure `error` says why.
std::optional<Location> ParseLocation(const std::string& text, const SymbolTable& symbols,
                                      Space fallback, std::string* error);

uint8_t SpaceByte(Space space);
// "x:0x0300"; code and data offsets with four digits, larger ones with six.
std::string FormatLocation(const Location& location);

} // namespace uvhost
