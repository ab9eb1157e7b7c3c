#pragma once
// The fields of .cdb records: keys, numbers, levels and the placement after a
// type chain. The record reader builds on these.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "debuginfo/Symbols.h"

namespace debuginfo::cdb {

// The name part of S:, F: and L: records: G$name$level$block,
// F<module>$name$level$block, L<module>.<function>$name$level$block, and
// S$name$level$block for structure members. Levels are written "1_0" in
// symbol and line records and "0" in a function's L: records.
struct Key {
  char scope = 'G';
  std::string module;
  std::string function;
  std::string name;
  int level = 0;
  int sublevel = 0;
  int block = 0;

  auto Tie() const { return std::tie(scope, module, function, name, level, sublevel, block); }
  bool operator<(const Key& other) const { return Tie() < other.Tie(); }
};

// Fields after the type chain: ",E,0,0" or ",R,0,0,[r4,r5]".
struct Placement {
  AddressSpace space = AddressSpace::Unknown;
  std::vector<int> numbers;
  bool hasRegisters = false;
  std::vector<std::string> registers;
};

bool ParseInt(std::string_view text, int& value);
bool ParseHex(std::string_view text, uint32_t& value);
bool ParseLevel(std::string_view text, int& level, int& sublevel);
bool PopField(std::string_view& text, std::string_view& field);
bool ParseKey(std::string_view text, Key& key);
SymbolScope ScopeOf(char scope);
bool ParsePlacement(std::string_view text, Placement& out, std::string& error);
// "<key>(<chain>)<placement>" of S: and F: records and structure members.
bool SplitTyped(std::string_view body, std::string_view& key, std::string_view& chain,
                std::string_view& rest);
bool IsCompilerTemporaryName(std::string_view name);

} // namespace debuginfo::cdb
