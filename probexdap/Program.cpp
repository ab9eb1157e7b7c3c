/*
 * Loads a program for debugging: its Intel HEX image, its SDCC .cdb debug information (checked
 * against the image) and a few symbols from the .map file. It then answers questions about code
 * bytes, decoded instructions, call targets and source paths. Load fills segments_, info_,
 * sourceDirs_, the map symbols and bankWindow_, which the address conversions share. In the
 * driver's form, a code address carries its page in bits 16-23. In the debug information's form,
 * addresses in the common area below bankWindow_ drop their page.
 */
#include "Program.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <system_error>

#include "debuginfo/SourceNames.h"
#include "platform/FilePath.h"

namespace probexdap {

namespace fs = std::filesystem;

bool Program::Load(const ProgramFiles& files, std::string* error) {
  if (files.program.empty()) {
    *error = "launch needs \"program\": the Intel HEX file (.ihx) to debug";
    return false;
  }
  hexfile::HexImage image = hexfile::ReadIntelHexFile(files.program);
  if (!image.ok) {
    *error = "cannot read the program " + files.program + ": " + image.Describe();
    return false;
  }
  fs::path program = platform::PathFromAnsi(files.program);
  // Without "debugInfo", the .cdb is looked for beside the program under the same stem.
  fs::path cdb = files.debugInfo.empty() ? fs::path(program).replace_extension(".cdb")
                                         : platform::PathFromAnsi(files.debugInfo);
  cdbPath_ = platform::AnsiFromPath(cdb);
  std::error_code ec;
  if (!fs::is_regular_file(cdb, ec)) {
    *error = "no debug information: " + cdbPath_ +
             " does not exist (compile and link with sdcc --debug, or give \"debugInfo\")";
    return false;
  }
  debuginfo::LoadResult loaded = debuginfo::LoadCdbFile(cdb);
  if (!loaded.ok) {
    *error = "cannot read the debug information " + loaded.error;
    return false;
  }
  segments_ = std::move(image.segments);
  info_ = std::move(loaded.info);
  // A .cdb of another build names functions whose code is not where the
  // image has it: refuse rather than show wrong lines.
  for (const auto& f : info_.Functions()) {
    if (!f.start)
      continue;
    // The first byte of every function that has a start address must lie in the image or in the
    // common area.
    if (!CodeByte(*f.start)) {
      *error = "the program " + files.program + " does not match its debug information " +
               cdbPath_ + ": function " + f.name + " lies outside the image";
      return false;
    }
  }
  if (info_.Lines().Records().empty()) {
    *error = "the debug information " + cdbPath_ + " has no line records";
    return false;
  }
  for (const auto& dir : files.sourceDirs)
    sourceDirs_.push_back(platform::PathFromAnsi(dir));
  // With no source directories given, sources are searched next to the .cdb, or in the current
  // directory when that path has no parent.
  if (sourceDirs_.empty())
    sourceDirs_.push_back(cdb.parent_path().empty() ? fs::path(".") : cdb.parent_path());
  // A missing .map is no error: the stream fails and ReadMap sets none of the symbols.
  ReadMap(fs::path(cdb).replace_extension(".map"));
  // Banked functions lie above 64 KiB; the window they share in every page
  // starts at the lowest 16-bit address one of them has.
  for (const auto& f : info_.Functions())
    if (f.start && *f.start > 0xFFFF)
      bankWindow_ = std::min(bankWindow_.value_or(0xFFFF), *f.start & 0xFFFF);
  return true;
}

void Program::ReadMap(const fs::path& map) {
  std::ifstream in(map);
  // "     0000000B  _bp                                _bp"
  static const std::regex kSymbol(R"(^\s*(?:[A-Z]:)?\s+([0-9A-Fa-f]{8})\s+(\S+))");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, kSymbol))
      continue;
    uint32_t value = static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
    // Only the first _bp is kept, and the stack start keeps only its low byte, an internal RAM
    // address.
    if (m[2] == "_bp" && !bp_)
      bp_ = value;
    else if (m[2] == "__start__stack")
      stackStart_ = value & 0xFF;
    else if (m[2] == "__sdcc_banked_call")
      bankedCall_ = value;
    else if (m[2] == "__sdcc_banked_ret")
      bankedReturn_ = value;
  }
}

// Searches each segment in turn; when none holds the address, a paged address whose low 16 bits
// lie in the common area is retried without its page.
std::optional<uint8_t> Program::CodeByte(uint32_t address) const {
  for (const auto& s : segments_)
    if (address >= s.address && address < s.End())
      return s.bytes[address - s.address];
  // The common area is the same in every page; an image may hold it once.
  if (address > 0xFFFF && bankWindow_ && (address & 0xFFFF) < *bankWindow_)
    return CodeByte(address & 0xFFFF);
  return std::nullopt;
}

// With a window of 0x8000, 0x014000 becomes 0x4000 while 0x018000 stays; with no window, every
// address loses its page.
uint32_t Program::DebugAddress(uint32_t code) const {
  code &= 0xFFFFFF;
  if (!bankWindow_ || (code & 0xFFFF) < *bankWindow_)
    return code & 0xFFFF;
  return code;
}

// Adds the page only to a 16-bit address at or above the window; for example 0x9000 in page 2
// becomes 0x029000, while addresses already above 0xFFFF pass through unchanged.
uint32_t Program::CodeAddress(uint32_t debug, uint32_t page) const {
  if (debug > 0xFFFF || !bankWindow_ || debug >= *bankWindow_)
    return debug;
  return (page & 0xFF) << 16 | debug;
}

// Gives the debug address a call instruction reaches. A direct call's target is placed in the
// caller's page through Paged; a call to __sdcc_banked_call instead gets the address assembled
// from the loads before it.
std::optional<uint32_t> Program::CallTarget(uint32_t call) const {
  auto ins = Decode(call);
  if (!ins || ins->flow != mcs51isa::Flow::Call || !ins->target)
    return std::nullopt;
  if (!bankedCall_ || *ins->target != *bankedCall_)
    return DebugAddress(Paged(call, *ins->target));
  // SDCC loads the banked function's address just before the call:
  // MOV R0,#low; MOV R1,#high; MOV R2,#page.
  if ((call & 0xFFFF) < 6)
    return std::nullopt;
  uint8_t b[6];
  for (uint32_t i = 0; i < 6; ++i) {
    auto byte = CodeByte(call - 6 + i);
    if (!byte)
      return std::nullopt;
    b[i] = *byte;
  }
  // The three opcodes are the MOV R0/R1/R2,#immediate loads; their operands give the low byte, the
  // high byte and the page.
  if (b[0] != 0x78 || b[2] != 0x79 || b[4] != 0x7A)
    return std::nullopt;
  return static_cast<uint32_t>(b[5] << 16 | b[3] << 8 | b[1]);
}

std::optional<mcs51isa::Instruction> Program::Decode(uint32_t address) const {
  // Reads up to three bytes, leaving any missing ones zero, so an instruction at the image's end
  // still decodes; only an unreadable first byte yields none.
  uint8_t bytes[3] = {};
  for (uint32_t i = 0; i < 3; ++i) {
    auto b = CodeByte(address + i);
    if (!b) {
      if (i == 0)
        return std::nullopt;
      break;
    }
    bytes[i] = *b;
  }
  // The decoder is given only the 16-bit address; CallTarget adds the page back through Paged.
  return mcs51isa::Decode(bytes, static_cast<uint16_t>(address & 0xFFFF));
}

std::string Program::SourcePath(const std::string& recorded) const {
  auto found = debuginfo::FindSourceFile(recorded, sourceDirs_);
  if (!found)
    return {};
  std::error_code ec;
  fs::path absolute = fs::absolute(*found, ec);
  // An unfound file gives an empty string; a path that cannot be made absolute is returned as
  // found.
  return platform::AnsiFromPath(ec ? *found : absolute.lexically_normal());
}

std::string Program::RecordedName(const std::string& path) const {
  std::string name = info_.Lines().FileForPath(path);
  // Prefers the name the line records use for this path, and otherwise derives the recorded form
  // from the path itself.
  return name.empty() ? debuginfo::RecordedSourceName(path) : name;
}

} // namespace probexdap
