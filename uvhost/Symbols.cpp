#include "Symbols.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/FilePath.h"

namespace uvhost {

namespace {

bool IsHex8(const std::string& word) {
  if (word.size() != 8)
    return false;
  for (char c : word)
    if (!std::isxdigit(static_cast<unsigned char>(c)))
      return false;
  return true;
}

// Which space an area's symbols live in, from its name and attributes;
// nullopt for areas whose symbols are not byte addresses.
std::optional<Space> AreaSpace(const std::string& name, const std::string& attributes) {
  if (name == "CABS" || name == ".ABS." || name == "BSEG" || name == "BIT_BANK")
    return std::nullopt;
  if (attributes.find("CODE") != std::string::npos)
    return Space::Code;
  if (attributes.find("XDATA") != std::string::npos || name == "XSEG" || name == "XISEG" ||
      name == "XABS" || name == "PSEG")
    return Space::Xdata;
  if (name == "ISEG" || name == "SSEG" || name == "IABS")
    return Space::Idata;
  if (name == "DSEG" || name == "OSEG" || name.rfind("REG_BANK", 0) == 0 || name == "BSEG_BYTES")
    return Space::Data;
  return std::nullopt;
}

// The labels `sdcc --debug` adds for its debugger (A$app$439 for an
// assembler line, C$app.c$4$1_0$2 for a C line, G$add$0$0, XG$add$0$0,
// Fapp$depth$0_0$0, Lapp.main$i$1_0$12, ...). C names never have a '$' and
// hand-written assembler seldom does, so every name with one is taken for
// such a label.
bool IsDebugLabel(const std::string& name) {
  return name.find('$') != std::string::npos;
}

} // namespace

bool SymbolTable::LoadMap(const std::string& path) {
  std::ifstream in(platform::PathFromAnsi(path));
  if (!in)
    return false;
  std::optional<Space> space;
  bool expectArea = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    std::istringstream words(line);
    std::string first;
    if (!(words >> first))
      continue;
    if (first == "Area") {
      expectArea = true; // the area's own line follows the dashes
      continue;
    }
    if (expectArea && first.find_first_not_of('-') != std::string::npos) {
      // "DSEG   00000000    00000080 =   128. bytes (REL,CON)"
      expectArea = false;
      space = AreaSpace(first, line);
      continue;
    }
    if (expectArea)
      continue;
    // "C:   00000062  _work   module" or "     00000008  _dv   module"
    std::string value = first;
    if (first.size() == 2 && first[1] == ':' && !(words >> value))
      continue;
    std::string name;
    if (!space || !IsHex8(value) || !(words >> name) || IsDebugLabel(name))
      continue;
    Add(name, {*space, static_cast<uint32_t>(std::stoul(value, nullptr, 16))});
  }
  return true;
}

std::optional<Symbol> SymbolTable::Find(const std::string& name) const {
  auto it = byName_.find(name);
  if (it == byName_.end())
    it = byName_.find("_" + name);
  if (it == byName_.end())
    return std::nullopt;
  return it->second;
}

std::string SymbolTable::NameAt(Space space, uint32_t address) const {
  std::string found;
  for (const auto& [name, symbol] : byName_) {
    if (symbol.space != space || symbol.address != address)
      continue;
    std::string shown = name.size() > 1 && name[0] == '_' ? name.substr(1) : name;
    // Prefer the C name over labels the compiler adds at the same address.
    if (found.empty() || (name[0] == '_' && found.find('$') != std::string::npos))
      found = shown;
  }
  return found;
}

} // namespace uvhost
