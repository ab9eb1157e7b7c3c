#pragma once
// A classic 12-clock MCS-51 core: the full instruction set with exact flags,
// 256 bytes of internal RAM, the SFR space, XDATA, timers 0 and 1, the two
// priority levels of the interrupt system and the serial transmitter.
// Memory is held in flat arrays and instructions are dispatched through a
// table of plain functions, so the core runs far faster than a real chip.
#include <atomic>
#include <cstdint>
#include <memory>

namespace mcs51 {

struct Machine;

// Code memory larger than 64 KiB is banked in whole 64 KiB pages: the SFR
// CBANK selects the page the CPU fetches from (reset value 0). A code address
// above 0xFFFF is (page << 16) | 16-bit address.
constexpr uint8_t kCodeBankSfr = 0xB1;

// Receives every byte the program writes to SBUF.
class SerialSink {
public:
  virtual ~SerialSink() = default;
  virtual void Put(uint8_t byte) = 0;
};

enum class StopReason {
  StepLimit,  // maxSteps instructions were executed
  UntilPc,    // the program counter reached untilPc
  Breakpoint, // the next instruction sits on a breakpoint
  SelfJump,   // an unconditional jump to itself with no interrupt able to leave it
  Halted,     // the halt flag was raised
};

struct RunOptions {
  uint64_t maxSteps = UINT64_MAX;
  int32_t untilPc = -1;        // stop before executing this address (not the first one)
  bool breakpoints = false;    // stop before an instruction on a breakpoint (not the first one)
  bool stopOnSelfJump = false; // stop after SJMP/AJMP/LJMP to itself while EA or IE is off
  const std::atomic<bool>* halt = nullptr; // polled every few thousand instructions
};

struct RunResult {
  StopReason reason = StopReason::StepLimit;
  uint64_t steps = 0; // instructions executed by this run
};

class Cpu {
public:
  static constexpr uint32_t kDefaultXramSize = 65536;

  explicit Cpu(uint32_t xramSize = kDefaultXramSize);
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  // The code memory the core fetches from; it must outlive the core (or the
  // next AttachCode). Addresses past size read as 0xFF, like erased flash.
  // More than 64 KiB is banked through CBANK.
  void AttachCode(const uint8_t* bytes, uint32_t size);
  // XDATA kept by the owner (the chip model's XRAM) instead of the core's
  // own; null goes back to the core's own array.
  void AttachXdata(uint8_t* bytes, uint32_t size);
  void SetSerialSink(SerialSink* sink); // null: characters are dropped

  // Power-on reset: SFRs to their reset values, PC 0, counters 0. Internal
  // RAM and XDATA keep their contents, as on a chip.
  void Reset();

  // Executes one instruction, then enters an interrupt if one is due.
  void Step();
  RunResult Run(const RunOptions& options);

  // A program waiting in a jump to itself (SJMP/AJMP/LJMP to its own
  // address) for an interrupt: skips whole rounds of the jump, at most
  // maxCycles machine cycles, stopping short of the first cycle in which the
  // timers or the serial port could interrupt, so the result equals running
  // them one by one. Returns the machine cycles skipped (0 when the program
  // is not in such a jump).
  uint64_t SkipIdle(uint64_t maxCycles);
  // The program sits in a jump to itself that no interrupt can ever leave.
  bool IdleForever() const;

  uint16_t Pc() const;
  void SetPc(uint16_t pc);
  uint8_t Acc() const { return ReadSfr(0xE0); }
  uint8_t B() const { return ReadSfr(0xF0); }
  uint8_t Psw() const { return ReadSfr(0xD0); }
  uint8_t Sp() const { return ReadSfr(0x81); }
  uint16_t Dptr() const { return static_cast<uint16_t>(ReadSfr(0x83) << 8 | ReadSfr(0x82)); }

  // Debugger access: no side effects (a write to SBUF stores the register
  // without transmitting). Addresses are 0x00-0xFF for IDATA, 0x80-0xFF for SFRs.
  uint8_t ReadIdata(uint8_t address) const;
  void WriteIdata(uint8_t address, uint8_t value);
  uint8_t ReadSfr(uint8_t address) const;
  void WriteSfr(uint8_t address, uint8_t value);
  // Direct addressing as the program sees it: below 0x80 internal RAM, above SFRs.
  uint8_t ReadDirect(uint8_t address) const;
  void WriteDirect(uint8_t address, uint8_t value);
  uint32_t XdataSize() const;
  uint8_t ReadXdata(uint32_t address) const;        // out of range reads 0xFF
  void WriteXdata(uint32_t address, uint8_t value); // out of range is ignored

  // Levels seen on the port pins (all high by default); a program reads latch
  // AND pins, read-modify-write instructions read the latch.
  void SetPortPins(int port, uint8_t levels);

  // Breakpoints by code address (bank << 16 | address in a banked memory).
  void SetBreakpoint(uint32_t address);
  void ClearBreakpoint(uint32_t address);
  void ClearBreakpoints();
  bool HasBreakpoint(uint32_t address) const;
  // Code addresses that exist for breakpoints: 64 KiB, or every bank's.
  uint32_t CodeSpace() const;
  // The code address of the PC in the selected bank.
  uint32_t CodeAddress() const;

  uint64_t Cycles() const; // machine cycles (12 clocks each) since reset
  uint64_t Steps() const;  // instructions since reset

private:
  std::unique_ptr<Machine> m_;
};

} // namespace mcs51
