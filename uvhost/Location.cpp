/*
 * Turns the address words of the command language into Locations and back. ParseLocation first
 * tries a source line such as app.c:4. Otherwise it strips an optional one-letter space prefix and
 * a +offset suffix, and tries a number, then a function of the debug information, then a map
 * symbol. Finally it checks the sum against the size of the space. SpaceByte and Tagged give the
 * space-tagged address the driver takes, and FormatLocation writes the prefixed hexadecimal form
 * used in results.
 */
#include "Location.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "AgdiHost.h"
#include "NumberText.h"
#include "debuginfo/DebugInfo.h"

namespace uvhost {

uint8_t SpaceByte(Space space) {
  switch (space) {
  case Space::Code:
    return agdi::kSpaceCode;
  case Space::Xdata:
    return agdi::kSpaceXdata;
  case Space::Data:
    return agdi::kSpaceData;
  case Space::Idata:
    return agdi::kSpaceIdata;
  case Space::Pdata:
    return agdi::kSpacePdata;
  case Space::Eeprom:
    return agdi::kSpaceEeprom;
  }
  // Reached only for a value outside the enumerators, which falls back to code.
  return agdi::kSpaceCode;
}

uint32_t Location::Tagged() const {
  return agdi::TagAddress(SpaceByte(space), offset);
}

std::optional<uint32_t> ParseNumber(const std::string& text) {
  // The parser is bounded at 0xFFFFFFFF, so the narrowing cast loses no bits.
  if (auto value = numbertext::ParseNumber(text, 0xFFFFFFFFu))
    return static_cast<uint32_t>(*value);
  return std::nullopt;
}

namespace {

std::optional<Space> SpaceOf(char letter) {
  switch (letter) {
  case 'c':
  case 'C':
    return Space::Code;
  case 'x':
  case 'X':
    return Space::Xdata;
  case 'd':
  case 'D':
    return Space::Data;
  case 'i':
  case 'I':
    return Space::Idata;
  case 'p':
  case 'P':
    return Space::Pdata;
  case 'e':
  case 'E':
    return Space::Eeprom;
  }
  return std::nullopt;
}

// Exclusive upper bounds: 256 bytes for data, idata and pdata, and 16 MiB for every other space.
uint32_t SpaceLimit(Space space) {
  switch (space) {
  case Space::Data:
  case Space::Idata:
  case Space::Pdata:
    return 0x100;
  default:
    return 0x1000000;
  }
}

// "app.c:4", "src/app.c:4", C:\fw\app.c:12: a name of two characters or
// more (so "c:100" stays a code address), a colon and a decimal line number.
bool SplitSourceLine(const std::string& text, std::string* file, std::string* line) {
  // The last colon splits, so the drive letter in C:\fw\app.c:12 stays in the file name. colon < 2
  // rejects one-letter prefixes such as c:100, and allowing at most nine digits after the colon
  // keeps std::stoi within int range.
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon < 2 || colon + 1 == text.size() ||
      text.size() - colon > 10)
    return false;
  // Only digits may follow the colon, so x:buffer+4 or c:main fall through to the address forms.
  for (size_t i = colon + 1; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i])))
      return false;
  *file = text.substr(0, colon);
  *line = text.substr(colon + 1);
  return true;
}

std::optional<Location> SourceLine(const std::string& text, const std::string& file,
                                   const std::string& lineText, const debuginfo::DebugInfo* debug,
                                   std::string* error) {
  if (debug == nullptr) {
    *error = "'" + text + "' is a source line: no debug information (.cdb) is loaded";
    return std::nullopt;
  }
  int line = std::stoi(lineText);
  if (line < 1) {
    *error = "bad line number in '" + text + "'";
    return std::nullopt;
  }
  // An empty result means the .cdb records no lines for the path as written.
  std::string recorded = debug->Lines().FileForPath(file);
  if (recorded.empty()) {
    *error = "the debug information has no lines of " + file;
    return std::nullopt;
  }
  auto resolved = debug->Lines().Resolve(recorded, line);
  if (!resolved || resolved->addresses.empty()) {
    *error = "no code at or after " + text;
    return std::nullopt;
  }
  // Only the first resolved address is used.
  return Location{Space::Code, resolved->addresses.front()};
}

// The code address of a function of the .cdb, when `name` is one.
std::optional<uint32_t> FunctionAddress(const std::string& name, const debuginfo::DebugInfo* debug,
                                        CodeUse use) {
  if (debug == nullptr)
    return std::nullopt;
  const debuginfo::Function* function = debug->FunctionNamed(name);
  if (function == nullptr || !function->start)
    return std::nullopt;
  // A stop uses the address past the prologue; an address uses the function's first instruction.
  if (use == CodeUse::Stop)
    return debug->BodyStart(*function);
  return function->start;
}

} // namespace

std::optional<Location> ParseLocation(const std::string& text, const SymbolTable& symbols,
                                      Space fallback, std::string* error,
                                      const debuginfo::DebugInfo* debug, CodeUse use) {
  std::string file, line;
  if (SplitSourceLine(text, &file, &line))
    return SourceLine(text, file, line, debug, error);
  std::string rest = text;
  std::optional<Space> space;
  // A prefix needs at least one character after its colon, so "c:" alone is not stripped and is
  // looked up as a whole.
  if (rest.size() > 2 && rest[1] == ':') {
    space = SpaceOf(rest[0]);
    if (!space) {
      *error = "unknown memory space '" + rest.substr(0, 2) + "' (c: x: d: i: p: e:)";
      return std::nullopt;
    }
    rest = rest.substr(2);
  }
  uint32_t add = 0;
  // Only the first '+' splits, and the offset must be a number, never a symbol.
  size_t plus = rest.find('+');
  if (plus != std::string::npos) {
    auto n = ParseNumber(rest.substr(plus + 1));
    if (!n) {
      *error = "bad offset in '" + text + "'";
      return std::nullopt;
    }
    add = *n;
    rest = rest.substr(0, plus);
  }
  Location location;
  std::optional<uint32_t> function;
  if (!space || *space == Space::Code)
    function = FunctionAddress(rest, debug, plus == std::string::npos ? use : CodeUse::Address);
  // A number is tried first, so a function or symbol spelled like a number is never reached; a
  // function then beats a map symbol of the same name.
  if (auto number = ParseNumber(rest)) {
    location.space = space.value_or(fallback);
    location.offset = *number;
  } else if (function) {
    location.space = Space::Code;
    location.offset = *function;
  } else if (auto symbol = symbols.Find(rest)) {
    // A prefix overrides the symbol's own space, so d:counter reads a code symbol's offset in
    // data.
    location.space = space.value_or(symbol->space);
    location.offset = symbol->address;
  } else {
    *error = rest.empty() ? "no address in '" + text + "'"
                          : (symbols.Size() || debug
                                 ? "unknown symbol '" + rest + "'"
                                 : "'" + rest + "' is no number and no symbols are loaded");
    return std::nullopt;
  }
  // Summing in 64 bits keeps a large offset from wrapping. d:0xFF+1 gives 0x100, which equals the
  // data limit and is refused.
  uint64_t offset = uint64_t(location.offset) + add;
  if (offset >= SpaceLimit(location.space)) {
    *error = "address out of range in '" + text + "'";
    return std::nullopt;
  }
  location.offset = static_cast<uint32_t>(offset);
  return location;
}

std::string FormatLocation(const Location& location) {
  char text[24];
  // The space enumerator is printed as a character. Offset 0x84 in code gives c:0x0084, and
  // 0x10000 gives c:0x010000.
  std::snprintf(text, sizeof text, location.offset > 0xFFFF ? "%c:0x%06X" : "%c:0x%04X",
                static_cast<char>(location.space), static_cast<unsigned>(location.offset));
  return text;
}

} // namespace uvhost
