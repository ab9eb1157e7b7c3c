#pragma once
// The core's state and the small helpers every instruction family uses.
// Internal to the core: instruction functions work on Machine directly.
#include <array>
#include <cstdint>
#include <vector>

#include "mcs51/Cpu.h"

namespace mcs51 {

namespace reg {
constexpr uint8_t P0 = 0x80, SP = 0x81, DPL = 0x82, DPH = 0x83, PCON = 0x87;
constexpr uint8_t TCON = 0x88, TMOD = 0x89, TL0 = 0x8A, TL1 = 0x8B, TH0 = 0x8C, TH1 = 0x8D;
constexpr uint8_t P1 = 0x90, SCON = 0x98, SBUF = 0x99, P2 = 0xA0, IE = 0xA8, P3 = 0xB0;
constexpr uint8_t IP = 0xB8, PSW = 0xD0, ACC = 0xE0, B = 0xF0;
constexpr uint8_t CBANK = kCodeBankSfr;
} // namespace reg

namespace psw {
constexpr uint8_t CY = 0x80, AC = 0x40, F0 = 0x20, RS = 0x18, OV = 0x04, P = 0x01;
}

struct Machine;
using OpFn = void (*)(Machine&, uint8_t op);

// Per-opcode dispatch, length-independent machine cycles, parity of a byte.
extern const std::array<OpFn, 256> kOps;
extern const std::array<uint8_t, 256> kCycles;
extern const std::array<uint8_t, 256> kParity;

struct Machine {
  uint8_t iram[256] = {};
  uint8_t sfr[128] = {};        // index = address - 0x80
  std::vector<uint8_t> ownXram; // used unless the owner attaches its own XDATA
  uint8_t* xram = nullptr;
  uint32_t xramSize = 0;
  const uint8_t* code = nullptr;
  uint32_t codeSize = 0;
  // Code memory above 64 KiB is banked: CBANK selects the 64 KiB page the
  // CPU fetches from (page = CBANK & pageMask; pageMask 0 when not banked).
  uint32_t pageBase = 0;
  uint8_t pageMask = 0;
  uint16_t pc = 0;
  uint64_t cycles = 0;
  uint64_t steps = 0;

  uint8_t pins[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t sbufTx = 0;          // last byte written to SBUF (the SFR slot holds the receive buffer)
  uint8_t inService = 0;       // bit 0: a low-priority handler runs, bit 1: a high-priority one
  bool irqHold = false;        // RETI or an IE/IP write: one more instruction before an interrupt
  uint8_t timerWrites = 0;     // TCON..TH1 (0x88-0x8D) written by this instruction, bit per address
  uint8_t timerBefore[6] = {}; // their values before its first write
  int32_t txCycles = -1;       // machine cycles until TI in serial modes 0 and 2; -1 idle
  int32_t txOverflows = -1;    // timer 1 overflows until TI in modes 1 and 3; -1 idle
  SerialSink* sink = nullptr;
  std::vector<uint8_t> breakpoints = std::vector<uint8_t>(65536, 0); // by code address

  // --- registers ---
  uint8_t& S(uint8_t address) { return sfr[address - 0x80]; }
  uint8_t S(uint8_t address) const { return sfr[address - 0x80]; }
  uint8_t& A() { return sfr[reg::ACC - 0x80]; }
  uint8_t& Psw() { return sfr[reg::PSW - 0x80]; }
  uint8_t& Sp() { return sfr[reg::SP - 0x80]; }
  uint8_t& R(uint8_t n) { return iram[(Psw() & psw::RS) | n]; }
  uint16_t Dptr() const { return static_cast<uint16_t>(S(reg::DPH) << 8 | S(reg::DPL)); }
  void SetDptr(uint16_t v) {
    S(reg::DPL) = static_cast<uint8_t>(v);
    S(reg::DPH) = static_cast<uint8_t>(v >> 8);
  }
  bool Cy() { return (Psw() & psw::CY) != 0; }
  void SetFlag(uint8_t flag, bool on) { Psw() = on ? (Psw() | flag) : (Psw() & ~flag); }

  // --- code ---
  uint8_t CodeAt(uint16_t address) const {
    uint32_t at = pageBase | address;
    return at < codeSize ? code[at] : 0xFF;
  }
  uint32_t CodeAddress() const { return pageBase | pc; }
  void SelectBank(uint8_t value) { pageBase = static_cast<uint32_t>(value & pageMask) << 16; }
  uint8_t Fetch() { return CodeAt(pc++); }
  void JumpRel(uint8_t rel) { pc = static_cast<uint16_t>(pc + static_cast<int8_t>(rel)); }

  // --- data memory ---
  // Port reads see latch AND pins; everything else reads the register.
  uint8_t ReadSfrProgram(uint8_t address) const {
    uint8_t v = S(address);
    if ((address & 0xCF) == 0x80) // P0, P1, P2, P3
      v &= pins[(address >> 4) & 3];
    return v;
  }
  void WriteSfrProgram(uint8_t address, uint8_t value);
  uint8_t ReadDirect(uint8_t a) const { return a < 0x80 ? iram[a] : ReadSfrProgram(a); }
  // Read-modify-write instructions read a port's latch, not its pins.
  uint8_t ReadDirectLatch(uint8_t a) const { return a < 0x80 ? iram[a] : S(a); }
  void WriteDirect(uint8_t a, uint8_t v) {
    if (a < 0x80)
      iram[a] = v;
    else
      WriteSfrProgram(a, v);
  }
  uint8_t& Indirect(uint8_t op) { return iram[R(op & 1)]; }
  uint8_t ReadX(uint16_t address) const { return address < xramSize ? xram[address] : 0xFF; }
  void WriteX(uint16_t address, uint8_t v) {
    if (address < xramSize)
      xram[address] = v;
  }

  // --- bits ---
  static uint8_t BitByte(uint8_t bit) { return bit < 0x80 ? 0x20 + (bit >> 3) : bit & 0xF8; }
  bool ReadBit(uint8_t bit) const { return (ReadDirect(BitByte(bit)) >> (bit & 7)) & 1; }
  bool ReadBitLatch(uint8_t bit) const { return (ReadDirectLatch(BitByte(bit)) >> (bit & 7)) & 1; }
  void WriteBit(uint8_t bit, bool on) {
    uint8_t address = BitByte(bit);
    uint8_t mask = static_cast<uint8_t>(1u << (bit & 7));
    uint8_t v = ReadDirectLatch(address);
    WriteDirect(address, on ? (v | mask) : (v & ~mask));
  }

  // --- stack ---
  void Push(uint8_t v) { iram[++Sp()] = v; }
  uint8_t Pop() { return iram[Sp()--]; }
  void PushPc() {
    Push(static_cast<uint8_t>(pc));
    Push(static_cast<uint8_t>(pc >> 8));
  }

  // --- execution ---
  void ResetRegisters();
  void Tick(uint32_t machineCycles); // timers and the serial transmitter
  // Enters the highest pending interrupt, if allowed; flags in `unseen` are
  // not polled yet.
  bool TakeInterrupt(uint8_t unseen = 0);
  void Transmit(uint8_t byte);
  void TimerOneOverflow();
  // Could the source (0 INT0 ... 4 serial) interrupt now if its flag were set?
  bool CouldInterrupt(unsigned source) const;
  // Machine cycles until the timers or the serial port next set the flag of
  // a source that could interrupt (a lower bound; 0 when one is set already,
  // UINT64_MAX when none can).
  uint64_t CyclesToNextInterrupt() const;

  bool TickNeeded() const {
    return (S(reg::TCON) & 0x50) || (S(reg::TMOD) & 0x03) == 0x03 || txCycles >= 0 ||
           txOverflows >= 0;
  }

  // Interrupt flags in polling order (bit n = source n: IE0, TF0, IE1, TF1,
  // TI|RI).
  uint8_t Flags() const {
    uint8_t tcon = S(reg::TCON);
    return static_cast<uint8_t>(((tcon & 0x02) ? 0x01 : 0) | ((tcon & 0x20) ? 0x02 : 0) |
                                ((tcon & 0x08) ? 0x04 : 0) | ((tcon & 0x80) ? 0x08 : 0) |
                                ((S(reg::SCON) & 0x03) ? 0x10 : 0));
  }
  // Counts an instruction's c machine cycles; returns the flags first set in
  // its final cycle, which the interrupt system sees one instruction later.
  uint8_t TickSampled(uint32_t c);
  // The same for an instruction that wrote TCON, TMOD, TLx or THx: its
  // cycles count with the registers as they were, then its writes land.
  uint8_t TickAroundTimerWrites(uint32_t c);

  void StepOne() {
    uint8_t op = Fetch();
    kOps[op](*this, op);
    uint32_t c = kCycles[op];
    cycles += c;
    ++steps;
    Psw() = static_cast<uint8_t>((Psw() & ~psw::P) | kParity[A()]);
    uint8_t late = 0;
    if (timerWrites)
      late = TickAroundTimerWrites(c);
    else if (TickNeeded())
      late = TickSampled(c);
    if (irqHold)
      irqHold = false;
    else if (S(reg::IE) & 0x80)
      TakeInterrupt(late);
  }
};

} // namespace mcs51
