#pragma once
// Addresses as the command language writes them, and the IDE's tagged
// 32-bit addresses (space byte on top) the driver takes:
//   c:0x0100   x:counter   x:buffer+4   d:0x81 (an SFR)   i:0x80   main
// and, with the program's .cdb, code by C source line and function:
//   app.c:4   add   add+6
#include <cstdint>
#include <optional>
#include <string>

#include "Symbols.h"

namespace debuginfo {
class DebugInfo;
}

namespace uvhost {

struct Location {
  Space space = Space::Code;
  uint32_t offset = 0;
  uint32_t Tagged() const;
};

// Numbers: 0x… hexadecimal or decimal; nullopt on anything else or overflow.
std::optional<uint32_t> ParseNumber(const std::string& text);

// What a code location is taken for. A function of the .cdb is a place to
// stop at its body, after the prologue (as a debugger's breakpoint on a
// function), and an address at its first instruction; "add+6" counts from
// the first instruction either way, as addresses are shown.
enum class CodeUse { Address, Stop };

// Without a space prefix a symbol keeps its own space and a bare number is
// taken in `fallback`. A source line ("app.c:4", any folder before the file
// name) is the lowest address of the first line from there on that has
// code; it and function names need `debug`. On failure `error` says why.
std::optional<Location> ParseLocation(const std::string& text, const SymbolTable& symbols,
                                      Space fallback, std::string* error,
                                      const debuginfo::DebugInfo* debug = nullptr,
                                      CodeUse use = CodeUse::Address);

uint8_t SpaceByte(Space space);
// "x:0x0300"; code and data offsets with four digits, larger ones with six.
std::string FormatLocation(const Location& location);

} // namespace uvhost
