#pragma once
// What a debug session knows without the target: the program image (code is
// decoded from it, never read from the probe), its debug information, the
// symbols of the SDCC map the .cdb lacks (_bp, the stack's start, the
// banked-call trampolines), and where the C sources are.
//
// Code addresses come in two forms. The driver's: page << 16 | the 16-bit
// PC, the page being the one the CPU fetches from (CBANK) on chips with more
// than 64 KiB of code, 0 elsewhere. The debug information's: a banked
// function at the address the linker gave its bank (0x18000 for page 1's
// 0x8000), the common area (below the bank window, the same in every page)
// at its 16-bit address. DebugAddress and CodeAddress convert.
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

  // A code byte of the image at a driver address; none outside it. The
  // common area of any page reads as page 0's when the image has no copy.
  std::optional<uint8_t> CodeByte(uint32_t address) const;
  // The instruction at a driver address, from the image. Its `next` and
  // `target` are 16-bit: Paged puts them in the page of the address.
  std::optional<mcs51isa::Instruction> Decode(uint32_t address) const;
  // A 16-bit code address in the page of the driver address `like`.
  static uint32_t Paged(uint32_t like, uint32_t address16) {
    return (like & 0xFF0000) | (address16 & 0xFFFF);
  }
  // Where the instruction at driver address `at` goes on to, and where it
  // branches, in its page.
  static uint32_t NextOf(uint32_t at, const mcs51isa::Instruction& ins) {
    return Paged(at, ins.next);
  }
  static std::optional<uint32_t> TargetOf(uint32_t at, const mcs51isa::Instruction& ins) {
    if (!ins.target)
      return std::nullopt;
    return Paged(at, *ins.target);
  }

  // Whether the program puts code in pages above the first (SDCC's banked
  // code: functions at addresses above 0xFFFF).
  bool Banked() const { return bankWindow_.has_value(); }
  // The debug information's address of a driver address (the PC).
  uint32_t DebugAddress(uint32_t code) const;
  // The driver's address of a debug information address, executed in
  // `page` (the common area runs in whatever page is selected).
  uint32_t CodeAddress(uint32_t debug, uint32_t page) const;
  static uint32_t PageOf(uint32_t code) { return (code >> 16) & 0xFF; }
  // SDCC's banked call (__sdcc_banked_call: the target in R2:R1:R0, the
  // caller's page pushed above its return address) and the jump a banked
  // function returns through (__sdcc_banked_ret), when the map names them.
  std::optional<uint32_t> BankedCall() const { return bankedCall_; }
  std::optional<uint32_t> BankedReturn() const { return bankedReturn_; }
  // Where the call at `call` (a driver address) goes: its target, or for a
  // call of the banked trampoline the banked function it calls when the
  // instructions before it load R0-R2 with constants (a debug address).
  std::optional<uint32_t> CallTarget(uint32_t call) const;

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
  std::optional<uint32_t> bankWindow_; // the lowest banked 16-bit address
  std::optional<uint32_t> bankedCall_, bankedReturn_;
};

} // namespace probexdap
