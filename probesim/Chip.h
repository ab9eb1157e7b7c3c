#pragma once
// The simulated MCU behind the probe: its memories as the description file
// gives them, the read protection and the faults a test may ask for. It knows
// nothing of packets; the protocol handler and the debug group call it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "McuDescription.h"

namespace probesim {

enum class Area { Code, Option, Eeprom };

enum class ChipResult {
  Ok,
  NoArea,     // the model has no such memory
  OutOfRange, // address or length outside the area
  Protected,  // refused because the code memory is read-protected
  NoPages,    // the model has no page size
};
const char* ChipResultText(ChipResult r);

struct ChipOptions {
  McuDescription mcu;
  // Identifier the chip reports in both modes instead of ProgID/DebugID
  // (a dead or foreign chip reads 0 or 0xFFFFFFFF).
  std::optional<uint32_t> idOverride;
  bool startLocked = false;
  bool stuckLock = false; // the unlock erases but protection stays
  // One code byte comes out wrong when it is programmed (lowest bit flipped):
  // at this address, or (corruptFirst) the first code byte programmed.
  std::optional<uint32_t> corruptAddress;
  bool corruptFirst = false;
  // Where an MTP chip keeps its lock bit; default the last code byte (kept
  // within the 16 bits the lock-state answer carries), bit 7.
  std::optional<uint32_t> lockByteAddress;
  uint8_t lockBit = 7;
};

class Chip {
public:
  explicit Chip(const ChipOptions& options);

  const McuDescription& Mcu() const { return options_.mcu; }
  const ChipOptions& Options() const { return options_; }
  uint32_t ProgId() const;
  uint32_t DebugId() const;

  bool HasArea(Area a) const { return Size(a) != 0; }
  uint32_t Size(Area a) const { return uint32_t(Memory(a).size()); }
  bool IsMtp(Area a) const;
  uint8_t ErasedValue(Area a) const;

  // Programming operations, with the rules of the memory kind: Flash bits can
  // only move away from the erased value until the next erase, MTP and EEPROM
  // bytes take what is written.
  ChipResult EraseAll(Area a);
  ChipResult ErasePage(Area a, uint32_t address);
  ChipResult Write(Area a, uint32_t address, const uint8_t* data, uint32_t length);
  // Protected code reads as 0x00.
  ChipResult Read(Area a, uint32_t address, uint32_t length, std::vector<uint8_t>& out) const;

  // Read protection of the code memory.
  bool Locked() const { return locked_; }
  void Lock();
  // An MTP chip samples its lock bit when programming or debug mode is entered.
  void SampleLockBit();
  // The 4-byte lock-state answer: byte 0 locked; for MTP also the bit number
  // and the lock byte's address, low byte first.
  std::array<uint8_t, 4> LockState() const;
  uint32_t LockByteAddress() const;

  // Unchecked access for the debug core (code fetches, XDATA).
  std::vector<uint8_t>& CodeMemory() { return code_; }
  std::vector<uint8_t>& Xram() { return xram_; }

  // Changes since construction; the owner saves the state when it moves.
  uint64_t Generation() const { return generation_; }

  // Persistence of the memories and the protection (XRAM is volatile).
  std::string Serialize() const;
  bool Deserialize(const std::string& bytes, std::string* error);
  bool SaveTo(const std::string& path, std::string* error) const;
  // False with an error when the file exists but does not fit this model;
  // true (and nothing loaded) when it does not exist.
  bool LoadFrom(const std::string& path, std::string* error);

private:
  std::vector<uint8_t>& Memory(Area a);
  const std::vector<uint8_t>& Memory(Area a) const;
  bool RangeOk(Area a, uint32_t address, uint32_t length) const;
  void Touch() { ++generation_; }

  ChipOptions options_;
  std::vector<uint8_t> code_, option_, eeprom_, xram_;
  bool locked_ = false;
  bool corruptDone_ = false;
  uint64_t generation_ = 0;
};

} // namespace probesim
