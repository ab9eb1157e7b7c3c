/*
 * Scans assembler listing text line by line for symbol definitions and gives each one the
 * location, address space and reserved size that the listing shows for it. An .area line sets the
 * space for the symbols that follow. A line ending in "==." names a symbol, which waits in pending
 * until the next line that has a location column, and that line's .ds count becomes the symbol's
 * size. When that count is zero, the symbol waits in awaitingSize for a .ds on a later line at the
 * same location. The helpers in the anonymous namespace trim lines, test hex digits and read
 * counts for this loop.
 */
#include "debuginfo/Listing.h"

#include <cctype>
#include <charconv>

namespace debuginfo {

namespace {

bool IsHex(std::string_view text) {
  if (text.empty())
    return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// The location column: a hex number starting within the first columns (the
// value column of an equate lies further right and is not a location).
bool LineAddress(std::string_view line, uint32_t& address) {
  size_t start = 0;
  while (start < line.size() && line[start] == ' ')
    ++start;
  // The location must begin within the first 12 columns, and a line of only spaces has no
  // location.
  if (start > 12 || start >= line.size())
    return false;
  size_t end = start;
  while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])))
    ++end;
  const auto token = line.substr(start, end - start);
  // The token must be 4 to 8 hex digits. For example, "  000A 75 81 07" yields address 0x000A.
  if (token.size() < 4 || token.size() > 8 || !IsHex(token))
    return false;
  return std::from_chars(token.data(), token.data() + token.size(), address, 16).ec == std::errc();
}

AddressSpace SpaceOfArea(std::string_view name, std::string_view attributes) {
  auto has = [&](std::string_view word) { return attributes.find(word) != std::string_view::npos; };
  // Order matters. BIT is tested first, and XDATA is tested before DATA because "DATA" also occurs
  // inside "XDATA". Within XDATA, PAG selects Pdata.
  if (has("BIT"))
    return AddressSpace::Bit;
  if (has("XDATA"))
    return has("PAG") ? AddressSpace::Pdata : AddressSpace::Xdata;
  if (has("CODE"))
    return AddressSpace::Code;
  // Among DATA areas, only the one named ISEG maps to Idata.
  if (has("DATA"))
    return name == "ISEG" ? AddressSpace::Idata : AddressSpace::Data;
  return AddressSpace::Unknown;
}

uint32_t ParseCount(std::string_view text) {
  text = Trim(text);
  uint32_t value = 0;
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  // On failure from_chars leaves value untouched, so a missing or unreadable count gives 0. For
  // example, " 0x10" gives 16 and " 7" gives 7.
  std::from_chars(text.data(), text.data() + text.size(), value, base);
  return value;
}

} // namespace

std::vector<ListedSymbol> ParseListing(std::string_view text) {
  std::vector<ListedSymbol> symbols;
  AddressSpace area = AddressSpace::Unknown;
  std::vector<ListedSymbol> pending; // defined, waiting for the next located line
  std::vector<size_t> awaitingSize;  // located, their ".ds" not yet seen
  size_t position = 0;
  while (position < text.size()) {
    auto end = text.find('\n', position);
    if (end == std::string_view::npos)
      end = text.size();
    const auto line = text.substr(position, end - position);
    // position moves past the newline. On the last line, end + 1 exceeds the size and the loop
    // ends.
    position = end + 1;

    const auto trimmed = Trim(line);
    // An .area anywhere on the trimmed line switches the area, and the rest of that line is not
    // scanned.
    const auto areaAt = trimmed.find(".area");
    if (areaAt != std::string_view::npos) {
      auto rest = Trim(trimmed.substr(areaAt + 5));
      const auto open = rest.find('(');
      const auto name = Trim(rest.substr(0, open));
      const auto attributes =
          open == std::string_view::npos ? std::string_view{} : rest.substr(open);
      area = SpaceOfArea(name, attributes);
      continue;
    }
    if (trimmed.ends_with("==.")) {
      const auto head = Trim(trimmed.substr(0, trimmed.size() - 3));
      const auto space = head.find_last_of(" \t");
      ListedSymbol symbol;
      // The name is the last word before "==.", so "  _counter==." gives _counter. An empty name
      // is dropped.
      symbol.name = std::string(space == std::string_view::npos ? head : head.substr(space + 1));
      symbol.space = area;
      if (!symbol.name.empty())
        pending.push_back(std::move(symbol));
      continue;
    }
    uint32_t address = 0;
    // Lines without a location column neither place pending symbols nor settle waiting sizes.
    if (!LineAddress(line, address))
      continue;
    const auto ds = trimmed.find(".ds");
    const uint32_t size = ds == std::string_view::npos ? 0 : ParseCount(trimmed.substr(ds + 3));
    // The ".ds" may follow on a later line at the same location (after the
    // label that C code uses).
    if (!awaitingSize.empty()) {
      // All waiting symbols were placed at one address, so front() stands for the whole group.
      const bool sameLocation = symbols[awaitingSize.front()].address == address;
      // The group is settled when the location moves on, leaving size 0, or when a nonzero .ds
      // appears at the same place. For example, a label placed at 0x0030 with no .ds followed by a
      // line "0030 ... .ds 2" ends with size 2.
      if (!sameLocation || size != 0) {
        for (auto index : awaitingSize)
          symbols[index].size = sameLocation ? size : 0;
        awaitingSize.clear();
      }
    }
    for (auto& symbol : pending) {
      symbol.address = address;
      symbol.size = size;
      // A symbol that already got a nonzero size is final at once; only zero sizes wait.
      if (size == 0)
        awaitingSize.push_back(symbols.size());
      symbols.push_back(std::move(symbol));
    }
    pending.clear();
  }
  // Symbols still in pending when the text ends are not returned, and waiting ones keep size 0.
  return symbols;
}

} // namespace debuginfo
