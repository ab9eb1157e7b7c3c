/*
 * Answers questions about loaded debug information: which function and source line cover an
 * address, which locals are visible at a pc, and where a symbol's value lives in a given frame.
 * FunctionAt underlies LineAt, DescribeCode, VisibleLocals, Lookup and LocationAt, and relies on
 * functions_ holding started functions first, by start, as the reader's Finish leaves them.
 * Lookups by name scan in record order and return the first fitting match. VisibleLocals models C
 * block nesting from the block numbers and levels of symbol and line records.
 */
#include "debuginfo/DebugInfo.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace debuginfo {

const Function* DebugInfo::FunctionAt(uint32_t address) const {
  // Functions with a start come first, by start.
  const Function* found = nullptr;
  size_t index = 0;
  // Walks the sorted starts to the last one at or below address; the first function without a
  // start ends the walk.
  for (size_t i = 0; i < functions_.size() && functions_[i].start; ++i) {
    if (*functions_[i].start > address)
      break;
    found = &functions_[i];
    index = i;
  }
  if (found == nullptr)
    return nullptr;
  // Starts 0x100 (end 0x11F), 0x200 (no end), 0x300: 0x150 finds 0x100 but lies past its end, so
  // null; 0x250 finds 0x200 and lies before 0x300, so that function.
  if (found->end)
    return address <= *found->end ? found : nullptr;
  // Without its end record a function reaches to the next one.
  if (index + 1 < functions_.size() && functions_[index + 1].start)
    return address < *functions_[index + 1].start ? found : nullptr;
  // The last started function without an end covers only its first address.
  return address == *found->start ? found : nullptr;
}

// A global of the name wins wherever it is; otherwise the first static of the given module, or of
// any module when module is empty.
const Function* DebugInfo::FunctionNamed(std::string_view name, std::string_view module) const {
  const Function* anyStatic = nullptr;
  for (const auto& f : functions_) {
    if (f.name != name)
      continue;
    if (f.scope == SymbolScope::Global)
      return &f;
    if (module.empty() || f.module == module) {
      if (anyStatic == nullptr)
        anyStatic = &f;
    }
  }
  return anyStatic;
}

// Skips the line records of the function's head: the first record in [start, end] must sit at
// start, and the body begins at the first later one of the same file with another line. Without an
// end only records at start are in range, so the result is start.
std::optional<uint32_t> DebugInfo::BodyStart(const Function& function) const {
  if (!function.start)
    return std::nullopt;
  const uint32_t start = *function.start;
  const uint32_t end = function.end.value_or(start);
  const LineRecord* head = nullptr;
  std::optional<uint32_t> body;
  for (const auto& r : lines_.Records()) {
    if (r.address < start || r.address > end)
      continue;
    if (head == nullptr) {
      if (r.address != start)
        return start; // no record for the function's head: nothing to skip
      head = &r;
      continue;
    }
    if (r.line != head->line && r.file == head->file) {
      body = r.address;
      break;
    }
  }
  return body.value_or(start);
}

const LineRecord* DebugInfo::LineAt(uint32_t address) const {
  const auto* function = FunctionAt(address);
  if (function == nullptr)
    return nullptr;
  return lines_.LineAt(address, *function->start);
}

std::string DebugInfo::DescribeCode(uint32_t address) const {
  const auto* function = FunctionAt(address);
  if (function == nullptr)
    return {};
  std::string text = function->name;
  // Offset in decimal: main at 0x100 and address 0x10A give "main+10, main.c:12".
  if (address != *function->start) {
    text += '+';
    text += std::to_string(address - *function->start);
  }
  if (const auto* line = LineAt(address))
    text += ", " + line->file + ":" + std::to_string(line->line);
  return text;
}

// A struct of the given module wins; otherwise the first of that tag from any module.
const StructType* DebugInfo::StructNamed(std::string_view tag, std::string_view module) const {
  const StructType* any = nullptr;
  for (const auto& s : structs_) {
    if (s.tag != tag)
      continue;
    if (s.module == module)
      return &s;
    if (any == nullptr)
      any = &s;
  }
  return any;
}

const Symbol* DebugInfo::GlobalNamed(std::string_view name) const {
  for (const auto& s : symbols_) {
    if (s.scope == SymbolScope::Global && s.name == name)
      return &s;
  }
  return nullptr;
}

const Symbol* DebugInfo::FileStaticNamed(std::string_view module, std::string_view name) const {
  for (const auto& s : symbols_) {
    if (s.scope == SymbolScope::File && s.module == module && s.name == name)
      return &s;
  }
  return nullptr;
}

std::vector<const Symbol*> DebugInfo::LocalsOf(const Function& function) const {
  std::vector<const Symbol*> locals;
  for (const auto& s : symbols_) {
    // Matched on module too, so two static functions of one name keep their locals apart.
    if (s.scope == SymbolScope::Local && s.function == function.name && s.module == function.module)
      locals.push_back(&s);
  }
  return locals;
}

std::vector<const Symbol*> DebugInfo::VisibleLocals(uint32_t pc) const {
  const auto* function = FunctionAt(pc);
  if (function == nullptr)
    return {};
  const auto locals = LocalsOf(*function);
  const auto* here = lines_.LineAt(pc, *function->start);

  // The nesting level of each block of the function: a symbol record's level
  // is right; a line record's may be one token late, so it only fills gaps.
  std::map<int, int> levels;
  // Symbol levels go in first, so the emplace below only fills blocks no symbol named.
  for (const auto* s : locals)
    levels[s->block] = s->level;
  std::map<int, int> lineLevels;
  for (const auto& r : lines_.Records()) {
    // Only records in the function; without an end, every record from its start on counts.
    if (r.address < *function->start || r.address > function->end.value_or(r.address))
      continue;
    auto [it, fresh] = lineLevels.emplace(r.block, r.level);
    // The smallest level seen for a block is kept.
    if (!fresh)
      it->second = std::min(it->second, r.level);
  }
  for (const auto& [block, level] : lineLevels)
    levels.emplace(block, level);

  // Blocks are numbered in source order, so the blocks nested in `block`
  // are the ones after it up to the next block that is not deeper.
  auto contains = [&](int block, int level, int inner) {
    // With levels {1:1, 2:2, 3:1}, block 1 at level 1 contains 2, which is deeper; block 2 at
    // level 2 does not contain 3, since block 3 at level 1 closes it.
    if (inner < block)
      return false;
    for (auto it = levels.upper_bound(block); it != levels.end() && it->first <= inner; ++it) {
      if (it->second <= level)
        return false;
    }
    return true;
  };

  std::vector<const Symbol*> visible;
  for (const auto* s : locals) {
    if (s->IsCompilerTemporary())
      continue;
    // Locals at level 1 or less are visible anywhere in the function; deeper ones only while the
    // current line's block lies inside theirs.
    if (s->level > 1 && (here == nullptr || !contains(s->block, s->level, here->block)))
      continue;
    // The innermost of two of the same name hides the other.
    auto same = std::find_if(visible.begin(), visible.end(),
                             [&](const Symbol* v) { return v->name == s->name; });
    if (same == visible.end())
      visible.push_back(s);
    else if (std::tie(s->level, s->block) > std::tie((*same)->level, (*same)->block))
      *same = s;
  }
  return visible;
}

const Symbol* DebugInfo::Lookup(std::string_view name, uint32_t pc) const {
  // Locals first, then file statics of the function's module, then globals.
  for (const auto* s : VisibleLocals(pc)) {
    if (s->name == name)
      return s;
  }
  if (const auto* function = FunctionAt(pc)) {
    if (const auto* s = FileStaticNamed(function->module, name))
      return s;
  }
  return GlobalNamed(name);
}

namespace {

Location NotAvailable(std::string reason) {
  Location location;
  location.reason = std::move(reason);
  return location;
}

} // namespace

Location DebugInfo::LocationAt(const Symbol& symbol, const FrameContext& frame) const {
  const Function* function = nullptr;
  bool atEntry = false;
  if (symbol.scope == SymbolScope::Local) {
    // A local of any function other than the one at ScopePc is refused.
    function = FunctionAt(frame.ScopePc());
    if (function == nullptr || function->name != symbol.function ||
        function->module != symbol.module)
      return NotAvailable("not in scope here");
    // Nothing is set up at the first instruction (a caller is past it).
    atEntry = frame.ScopePc() == *function->start;
  }

  switch (symbol.space) {
  case AddressSpace::Register: {
    if (symbol.registers.empty())
      return NotAvailable("optimized out");
    std::vector<uint32_t> addresses;
    if (function != nullptr) {
      if (atEntry)
        return NotAvailable("not yet in its registers at the function's entry");
      if (!frame.innermost) {
        // In an outer frame each register is read where it was saved, looked up by lowercased
        // name; one not saved there makes the value unknown. The innermost frame leaves addresses
        // empty.
        for (const auto& reg : symbol.registers) {
          std::string name;
          for (char c : reg)
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          auto saved = frame.savedRegisters.find(name);
          if (saved == frame.savedRegisters.end())
            return NotAvailable("kept in registers, which the called functions may have changed");
          addresses.push_back(saved->second);
        }
      }
      // Two visible register locals sharing a register cannot be told apart, so either is refused.
      for (const auto* other : VisibleLocals(frame.ScopePc())) {
        if (other == &symbol || other->space != AddressSpace::Register)
          continue;
        for (const auto& reg : symbol.registers) {
          if (std::find(other->registers.begin(), other->registers.end(), reg) !=
              other->registers.end())
            return NotAvailable("shares " + reg + " with " + other->name +
                                "; which of the two it holds here is not recorded");
        }
      }
    }
    Location location;
    location.kind = Location::Kind::Registers;
    location.space = AddressSpace::Register;
    location.registers = symbol.registers;
    location.registerAddresses = std::move(addresses);
    // Register locals use their function's bank; others get bank 0.
    location.registerBank = function != nullptr ? function->registerBank : 0;
    return location;
  }
  case AddressSpace::Stack: {
    if (atEntry)
      return NotAvailable("its frame is not set up at the function's entry");
    Location location;
    location.kind = Location::Kind::Stack;
    location.space = AddressSpace::Stack;
    location.stackOffset = symbol.stackOffset;
    return location;
  }
  default:
    break;
  }
  // Every other space needs an address, from an L: record or a listing.
  if (!symbol.address) {
    if (symbol.space == AddressSpace::Bit)
      return NotAvailable("no bit address: the module's listing (.rst) is not beside the .cdb");
    return NotAvailable("not available: no address recorded");
  }
  if (symbol.space == AddressSpace::Unknown)
    return NotAvailable("address space not recorded");
  Location location;
  location.kind = Location::Kind::Memory;
  location.space = symbol.space;
  location.address = *symbol.address;
  return location;
}

} // namespace debuginfo
