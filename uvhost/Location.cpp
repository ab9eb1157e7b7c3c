#include "Location.h"

#include <cstdio>

#include "AgdiHost.h"
#include "NumberText.h"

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
  return agdi::kSpaceCode;
}

uint32_t Location::Tagged() const {
  return agdi::TagAddress(SpaceByte(space), offset);
}

std::optional<uint32_t> ParseNumber(const std::string& text) {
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

} // namespace

std::optional<Location> ParseLocation(const std::string& text, const SymbolTable& symbols,
                                      Space fallback, std::string* error) {
  std::string rest = text;
  std::optional<Space> space;
  if (rest.size() > 2 && rest[1] == ':') {
    space = SpaceOf(rest[0]);
    if (!space) {
      *error = "unknown memory space '" + rest.substr(0, 2) + "' (c: x: d: i: p: e:)";
      return std::nullopt;
    }
    rest = rest.substr(2);
  }
  uint32_t add = 0;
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
  if (auto number = ParseNumber(rest)) {
    location.space = space.value_or(fallback);
    location.offset = *number;
  } else if (auto symbol = symbols.Find(rest)) {
    location.space = space.value_or(symbol->space);
    location.offset = symbol->address;
  } else {
    *error = rest.empty()
                 ? "no address in '" + text + "'"
                 : (symbols.Size() ? "unknown symbol '" + rest + "'"
                                   : "'" + rest + "' is no number and no symbols are loaded");
    return std::nullopt;
  }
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
  std::snprintf(text, sizeof text, location.offset > 0xFFFF ? "%c:0x%06X" : "%c:0x%04X",
                static_cast<char>(location.space), static_cast<unsigned>(location.offset));
  return text;
}

} // namespace uvhost
