#pragma once
// Program symbols from the SDCC linker's map file (.map next to the
// program), so that breakpoints and memory can be named: `break main`,
// `print x:counter`.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace uvhost {

// Memory spaces by the letter the command language uses.
enum class Space : char {
  Code = 'c',
  Xdata = 'x',
  Data = 'd', // DATA below 0x80, the SFRs from 0x80
  Idata = 'i',
  Pdata = 'p',
  Eeprom = 'e',
};

struct Symbol {
  Space space;
  uint32_t address;
};

class SymbolTable {
public:
  // Reads an SDCC .map file; false when it cannot be read. Symbols of the
  // absolute area (SFR and bit names) and of bit areas are left out: their
  // numbers are not byte addresses of one space. So are the labels that
  // sdcc --debug adds for its debugger (every name with a '$').
  bool LoadMap(const std::string& path);
  void Clear() { byName_.clear(); }
  size_t Size() const { return byName_.size(); }
  // "main" finds the C symbol "_main" as well as an assembler "main".
  std::optional<Symbol> Find(const std::string& name) const;
  // The C name of the symbol at exactly this address of the space, if any.
  std::string NameAt(Space space, uint32_t address) const;
  void Add(const std::string& name, Symbol symbol) { byName_[name] = symbol; }

private:
  std::map<std::string, Symbol> byName_;
};

} // namespace uvhost
