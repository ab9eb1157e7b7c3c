#include "Program.h"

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
  if (sourceDirs_.empty())
    sourceDirs_.push_back(cdb.parent_path().empty() ? fs::path(".") : cdb.parent_path());
  ReadMap(fs::path(cdb).replace_extension(".map"));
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
    if (m[2] == "_bp" && !bp_)
      bp_ = value;
    else if (m[2] == "__start__stack")
      stackStart_ = value & 0xFF;
  }
}

std::optional<uint8_t> Program::CodeByte(uint32_t address) const {
  for (const auto& s : segments_)
    if (address >= s.address && address < s.End())
      return s.bytes[address - s.address];
  return std::nullopt;
}

std::optional<mcs51isa::Instruction> Program::Decode(uint32_t address) const {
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
  return mcs51isa::Decode(bytes, static_cast<uint16_t>(address));
}

std::string Program::SourcePath(const std::string& recorded) const {
  auto found = debuginfo::FindSourceFile(recorded, sourceDirs_);
  if (!found)
    return {};
  std::error_code ec;
  fs::path absolute = fs::absolute(*found, ec);
  return platform::AnsiFromPath(ec ? *found : absolute.lexically_normal());
}

std::string Program::RecordedName(const std::string& path) const {
  std::string name = info_.Lines().FileForPath(path);
  return name.empty() ? debuginfo::RecordedSourceName(path) : name;
}

} // namespace probexdap
