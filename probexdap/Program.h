#pragma once
// What a debug session knows without the target: the program image (code is
// decoded from it, never read from the probe), its debug information, the
// two symbols of the SDCC map the .cdb lacks (_bp and the stack's start),
// and where the C sources are.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "debuginfo/DebugInfo.h"
#include "hexfile/IntelHex.h"
#include "mcs51isa/Decode.h"

namespace probexdap {

struct ProgramFiles {
  std::string program;                 // .ihx / .hex
  std::string debugInfo;               // empty: beside the program
  std::vector<std::string> sourceDirs; // empty: the .cdb's folder
};

class Program {
public:
  // False with a message a user can act on.
  bool Load(const ProgramFiles& files, std::string* error);

  const std::vector<hexfile::Segment>& Segments() const { return segments_; }
  const debuginfo::DebugInfo& Info() const { return info_; }
  const std::string& DebugInfoPath() const { return cdbPath_; }

  // A code byte of the image; none outside it.
  std::optional<uint8_t> CodeByte(uint32_t address) const;
  // The instruction at `address`, from the image.
  std::optional<mcs51isa::Instruction> Decode(uint32_t address) const;

  // DATA address of _bp (reentrant functions' frame pointer), when the map says.
  std::optional<uint32_t> FramePointerAddress() const { return bp_; }
  // The lowest address the stack may use (the map's __start__stack), 0x08 without a map.
  uint32_t StackStart() const { return stackStart_; }

  // The C file of a recorded name (absolute), or empty when no folder holds it.
  std::string SourcePath(const std::string& recorded) const;
  // The recorded name of a client's path: through the table, else its base name.
  std::string RecordedName(const std::string& path) const;

private:
  void ReadMap(const std::filesystem::path& map);

  std::vector<hexfile::Segment> segments_;
  debuginfo::DebugInfo info_;
  std::string cdbPath_;
  std::vector<std::filesystem::path> sourceDirs_;
  std::optional<uint32_t> bp_;
  uint32_t stackStart_ = 0x08;
};

} // namespace probexdap
