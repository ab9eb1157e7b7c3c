#pragma once
// The relocated listing (.rst) SDCC's linker writes beside each module: it
// holds the addresses the .cdb lacks, above all of __bit variables, whose
// debug symbols ("G$ready$0_0$0==.") are defined but never given an L: record.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "debuginfo/Symbols.h"

namespace debuginfo {

struct ListedSymbol {
  std::string name;                           // the debug symbol, e.g. "Lapp.main$flag$1_0$6"
  uint32_t address = 0;                       // relocated: bit address in BSEG
  AddressSpace space = AddressSpace::Unknown; // from the area it is in
  uint32_t size = 0;                          // from the ".ds" that reserves it; 0 when none
};

// Every "name==." of the listing that is followed by an addressed line.
std::vector<ListedSymbol> ParseListing(std::string_view text);

} // namespace debuginfo
