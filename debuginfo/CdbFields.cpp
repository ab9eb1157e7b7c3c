/*
 * Parses the text fields of .cdb records: decimal and hex numbers, "level_sublevel" pairs,
 * '$'-separated symbol keys and the comma list after a type chain. Each parser signals failure by
 * returning false (ParsePlacement also sets a message) and rejects trailing characters, so a
 * caller can drop a whole record on the first false. SplitTyped cuts a typed record into key,
 * chain and placement text for ParseKey and ParsePlacement; ParseKey peels its fields from the
 * right with PopField.
 */
#include "CdbFields.h"

#include <algorithm>
#include <charconv>

namespace debuginfo::cdb {

bool ParseInt(std::string_view text, int& value) {
  if (text.empty())
    return false;
  const auto* end = text.data() + text.size();
  // from_chars takes a leading '-' but no '+' or blanks and fails outside int range; the end check
  // rejects a partial parse, so "12a" gives false although 12 was read.
  const auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

bool ParseHex(std::string_view text, uint32_t& value) {
  // More than eight digits fails even with leading zeros; no "0x" prefix is taken, so "0x1F" stops
  // at 'x' and fails.
  if (text.empty() || text.size() > 8)
    return false;
  const auto* end = text.data() + text.size();
  const auto result = std::from_chars(text.data(), end, value, 16);
  return result.ec == std::errc() && result.ptr == end;
}

bool ParseLevel(std::string_view text, int& level, int& sublevel) {
  const auto underscore = text.find('_');
  // Set first so it is 0 without an underscore: "1_0" gives 1 and 0, "0" gives 0 and 0, "1_"
  // fails.
  sublevel = 0;
  if (underscore == std::string_view::npos)
    return ParseInt(text, level);
  return ParseInt(text.substr(0, underscore), level) &&
         ParseInt(text.substr(underscore + 1), sublevel);
}

// Splits off the last '$'-separated field.
bool PopField(std::string_view& text, std::string_view& field) {
  // From the last '$': "G$x$1_0$2" yields field "2" and leaves "G$x$1_0"; the field may be empty.
  const auto dollar = text.rfind('$');
  if (dollar == std::string_view::npos)
    return false;
  field = text.substr(dollar + 1);
  text = text.substr(0, dollar);
  return true;
}

bool ParseKey(std::string_view text, Key& key) {
  std::string_view block, level, name;
  // Popped right to left: "Lmain.f$i$1_0$2" gives block "2", level "1_0", name "i" and leaves
  // "Lmain.f", the scope letter and its prefix.
  if (!PopField(text, block) || !PopField(text, level) || !PopField(text, name) || name.empty() ||
      text.empty())
    return false;
  if (!ParseInt(block, key.block) || !ParseLevel(level, key.level, key.sublevel))
    return false;
  key.name = std::string(name);
  key.scope = text.front();
  const auto prefix = text.substr(1);
  switch (key.scope) {
  case 'G':
  case 'S':
    return prefix.empty();
  case 'F':
    key.module = std::string(prefix);
    return !prefix.empty();
  case 'L': {
    // The last dot splits, so a module may hold dots: "Lfoo.bar.f" gives module "foo.bar",
    // function "f"; an empty module or function fails.
    const auto dot = prefix.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == prefix.size())
      return false;
    key.module = std::string(prefix.substr(0, dot));
    key.function = std::string(prefix.substr(dot + 1));
    return true;
  }
  default:
    return false;
  }
}

SymbolScope ScopeOf(char scope) {
  // Every letter but 'G' and 'F', 'S' and 'L' included, maps to Local.
  return scope == 'G' ? SymbolScope::Global
                      : (scope == 'F' ? SymbolScope::File : SymbolScope::Local);
}

bool ParsePlacement(std::string_view text, Placement& out, std::string& error) {
  if (text.empty() || text.front() != ',') {
    error = "no address space after the type";
    return false;
  }
  text.remove_prefix(1);
  // ",R,0,0,[r4,r5]" loses its first comma, finds '[' at 6 with a comma before it, reads r4 and
  // r5, and leaves "R,0,0".
  const auto bracket = text.find('[');
  if (bracket != std::string_view::npos) {
    if (text.back() != ']' || bracket == 0 || text[bracket - 1] != ',') {
      error = "bad register list";
      return false;
    }
    out.hasRegisters = true;
    // Drops '[' and ']'; "[]" sets hasRegisters with no names.
    auto list = text.substr(bracket + 1, text.size() - bracket - 2);
    while (!list.empty()) {
      const auto comma = list.find(',');
      const auto reg = list.substr(0, comma);
      if (reg.empty()) {
        error = "empty register name";
        return false;
      }
      out.registers.emplace_back(reg);
      if (comma == std::string_view::npos)
        break;
      list.remove_prefix(comma + 1);
    }
    text = text.substr(0, bracket - 1);
  }
  const auto comma = text.find(',');
  const auto letter = text.substr(0, comma);
  if (letter.size() != 1) {
    error = "bad address space '" + std::string(letter) + "'";
    return false;
  }
  out.space = SpaceFromLetter(letter.front());
  if (out.space == AddressSpace::Unknown) {
    error = "unknown address space '" + std::string(letter) + "'";
    return false;
  }
  // A letter alone, as "E", gives no numbers; otherwise each field must be a whole int, so
  // ",E,0,,0" fails.
  text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  while (!text.empty()) {
    const auto next = text.find(',');
    int value = 0;
    if (!ParseInt(text.substr(0, next), value)) {
      error = "bad number '" + std::string(text.substr(0, next)) + "'";
      return false;
    }
    out.numbers.push_back(value);
    if (next == std::string_view::npos)
      break;
    text.remove_prefix(next + 1);
  }
  return true;
}

// "<key>(<chain>)<placement>" of S: and F: records and structure members.
bool SplitTyped(std::string_view body, std::string_view& key, std::string_view& chain,
                std::string_view& rest) {
  // The first ')' after the first '(' ends the chain, so a chain holds no ')'; a missing '(' also
  // fails, as find from npos finds nothing.
  const auto open = body.find('(');
  const auto close = body.find(')', open);
  if (open == std::string_view::npos || close == std::string_view::npos)
    return false;
  key = body.substr(0, open);
  chain = body.substr(open + 1, close - open - 1);
  rest = body.substr(close + 1);
  return true;
}

bool IsCompilerTemporaryName(std::string_view name) {
  if (!name.starts_with("sloc") || name.size() == 4)
    return false;
  // "sloc" then digits only: "sloc12" is a temporary, "sloc" and "sloc1a" are not.
  return std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace debuginfo::cdb
