// Timers 0 and 1, the serial transmitter and the interrupt system.
#include <algorithm>

#include "Machine.h"

namespace mcs51 {
namespace {

constexpr uint8_t kTF1 = 0x80, kTR1 = 0x40, kTF0 = 0x20, kTR0 = 0x10, kIE1 = 0x08, kIE0 = 0x02;
constexpr uint8_t kTI = 0x02, kRI = 0x01;

// Advances one timer (its TL/TH pair) by count machine cycles in the given
// mode (0: 13 bits, 1: 16 bits, 2: 8 bits with reload) and returns how many
// times it overflowed.
uint32_t Count(uint8_t& tl, uint8_t& th, unsigned mode, uint32_t count) {
  switch (mode) {
  case 0: {
    uint32_t v = (static_cast<uint32_t>(th) << 5 | (tl & 0x1F)) + count;
    th = static_cast<uint8_t>(v >> 5);
    tl = static_cast<uint8_t>((tl & 0xE0) | (v & 0x1F));
    return v >> 13;
  }
  case 1: {
    uint32_t v = (static_cast<uint32_t>(th) << 8 | tl) + count;
    th = static_cast<uint8_t>(v >> 8);
    tl = static_cast<uint8_t>(v);
    return v >> 16;
  }
  default: {
    // Reloads from TH every 0x100 - TH counts after the first overflow.
    uint32_t first = 0x100u - tl;
    if (count < first) {
      tl = static_cast<uint8_t>(tl + count);
      return 0;
    }
    count -= first;
    uint32_t period = 0x100u - th;
    tl = static_cast<uint8_t>(th + count % period);
    return 1 + count / period;
  }
  }
}

// Counts until a timer in the given mode next overflows.
uint32_t ToOverflow(uint8_t tl, uint8_t th, unsigned mode) {
  switch (mode) {
  case 0:
    return 0x2000u - (static_cast<uint32_t>(th) << 5 | (tl & 0x1F));
  case 1:
    return 0x10000u - (static_cast<uint32_t>(th) << 8 | tl);
  default:
    return 0x100u - tl;
  }
}

// Eight-bit count of one register (timer 0's halves in mode 3).
uint32_t Count8(uint8_t& r, uint32_t count) {
  uint32_t v = r + count;
  r = static_cast<uint8_t>(v);
  return v >> 8;
}

} // namespace

void Machine::ResetRegisters() {
  for (auto& r : sfr)
    r = 0;
  S(reg::SP) = 0x07;
  S(reg::P0) = S(reg::P1) = S(reg::P2) = S(reg::P3) = 0xFF;
  SelectBank(0);
  pc = 0;
  cycles = 0;
  steps = 0;
  sbufTx = 0;
  inService = 0;
  irqHold = false;
  timerWrites = 0;
  txCycles = -1;
  txOverflows = -1;
}

// Counter mode (C/T set) counts edges on the T0/T1 pins, which nothing drives
// here, so such a timer stands still. GATE lets a timer run only while its
// INTx pin is high; undriven pins are high.
void Machine::Tick(uint32_t c) {
  uint8_t tmod = S(reg::TMOD);
  uint8_t tcon = S(reg::TCON);
  uint8_t p3 = ReadSfrProgram(reg::P3);
  bool t0Split = (tmod & 0x03) == 0x03;

  bool run0 = (tcon & kTR0) && !(tmod & 0x04) && (!(tmod & 0x08) || (p3 & 0x04));
  if (run0) {
    uint32_t n = t0Split ? Count8(S(reg::TL0), c) : Count(S(reg::TL0), S(reg::TH0), tmod & 3, c);
    if (n)
      S(reg::TCON) |= kTF0;
  }
  // In mode 3 timer 0's high half is an 8-bit timer run by TR1 that sets TF1.
  if (t0Split && (tcon & kTR1) && Count8(S(reg::TH0), c))
    S(reg::TCON) |= kTF1;

  // Timer 1 in mode 3 stops. While timer 0 is split, timer 1 runs without
  // its TR1 and flag (it can still clock the serial port).
  unsigned mode1 = (tmod >> 4) & 3;
  bool run1 = mode1 != 3 && !(tmod & 0x40) &&
              (t0Split || ((tcon & kTR1) && (!(tmod & 0x80) || (p3 & 0x08))));
  if (run1) {
    uint32_t n = Count(S(reg::TL1), S(reg::TH1), mode1, c);
    if (n && !t0Split)
      S(reg::TCON) |= kTF1;
    for (; n > 0 && txOverflows >= 0; --n)
      TimerOneOverflow();
  }

  if (txCycles >= 0) {
    txCycles -= static_cast<int32_t>(c);
    if (txCycles <= 0) {
      txCycles = -1;
      S(reg::SCON) |= kTI;
    }
  }
}

bool Machine::CouldInterrupt(unsigned source) const {
  uint8_t ie = S(reg::IE);
  if (!(ie & 0x80) || !(ie & (1u << source)) || (inService & 2))
    return false;
  return (S(reg::IP) & (1u << source)) || !(inService & 1);
}

// The same conditions as Tick: what runs, and which flag its overflow sets.
uint64_t Machine::CyclesToNextInterrupt() const {
  constexpr uint64_t kNever = UINT64_MAX;
  uint8_t tmod = S(reg::TMOD);
  uint8_t tcon = S(reg::TCON);
  uint8_t p3 = ReadSfrProgram(reg::P3);
  bool t0Split = (tmod & 0x03) == 0x03;
  uint8_t flags = static_cast<uint8_t>(((tcon & kIE0) ? 0x01 : 0) | ((tcon & kTF0) ? 0x02 : 0) |
                                       ((tcon & kIE1) ? 0x04 : 0) | ((tcon & kTF1) ? 0x08 : 0) |
                                       ((S(reg::SCON) & (kTI | kRI)) ? 0x10 : 0));
  for (unsigned source = 0; source < 5; ++source)
    if ((flags >> source & 1) && CouldInterrupt(source))
      return 0;
  uint64_t next = kNever;
  auto consider = [&](unsigned source, uint64_t cycles) {
    if (CouldInterrupt(source) && cycles < next)
      next = cycles;
  };
  bool run0 = (tcon & kTR0) && !(tmod & 0x04) && (!(tmod & 0x08) || (p3 & 0x04));
  if (run0)
    consider(1, t0Split ? 0x100u - S(reg::TL0) : ToOverflow(S(reg::TL0), S(reg::TH0), tmod & 3));
  if (t0Split && (tcon & kTR1))
    consider(3, 0x100u - S(reg::TH0));
  unsigned mode1 = (tmod >> 4) & 3;
  bool run1 = mode1 != 3 && !(tmod & 0x40) &&
              (t0Split || ((tcon & kTR1) && (!(tmod & 0x80) || (p3 & 0x08))));
  uint64_t toOverflow1 = run1 ? ToOverflow(S(reg::TL1), S(reg::TH1), mode1) : kNever;
  if (run1 && !t0Split)
    consider(3, toOverflow1);
  // Transmission ends no sooner than this (timer 1 may need more overflows).
  if (txCycles >= 0)
    consider(4, static_cast<uint64_t>(txCycles));
  if (txOverflows >= 0)
    consider(4, toOverflow1);
  return next;
}

// The timers count in every machine cycle (S3P1) and the interrupt flags are
// sampled at S5P2 and polled in the next cycle; an interrupt is taken after
// the instruction whose final cycle polls the flag. A flag set in an
// instruction's final cycle is therefore first polled in the next
// instruction and taken after that one.
uint8_t Machine::TickSampled(uint32_t c) {
  uint8_t before = Flags();
  if (c == 1) {
    Tick(1);
    return Flags() & static_cast<uint8_t>(~before);
  }
  // Most instructions set no flag: count all cycles at once, and only when
  // one was set count again, stopping before the final cycle.
  uint8_t saved[6];
  std::copy_n(&S(reg::TCON), 6, saved);
  uint8_t scon = S(reg::SCON);
  int32_t txC = txCycles, txO = txOverflows;
  Tick(c);
  uint8_t after = Flags();
  if (!(after & static_cast<uint8_t>(~before)))
    return 0;
  std::copy_n(saved, 6, &S(reg::TCON));
  S(reg::SCON) = scon;
  txCycles = txC;
  txOverflows = txO;
  Tick(c - 1);
  uint8_t seen = Flags();
  Tick(1);
  return Flags() & static_cast<uint8_t>(~seen);
}

// An SFR write lands at the end of the instruction's final cycle (S6), after
// that cycle's count: the counts of the writing instruction go to the old
// values, and a written TLx/THx holds exactly the value written. A flag the
// instruction sets itself is polled one instruction later, like a flag set
// by its final cycle; bits of TCON it did not change keep what the timers
// did meanwhile.
uint8_t Machine::TickAroundTimerWrites(uint32_t c) {
  uint8_t written[6];
  std::copy_n(&S(reg::TCON), 6, written);
  std::copy_n(timerBefore, 6, &S(reg::TCON));
  uint8_t late = TickNeeded() ? TickSampled(c) : 0;
  uint8_t counted = Flags();
  for (unsigned i = 0; i < 6; ++i) {
    if (!(timerWrites >> i & 1))
      continue;
    uint8_t& r = S(static_cast<uint8_t>(reg::TCON + i));
    if (i == 0) {
      uint8_t changed = timerBefore[0] ^ written[0];
      r = static_cast<uint8_t>((r & ~changed) | (written[0] & changed));
    } else {
      r = written[i];
    }
  }
  timerWrites = 0;
  return static_cast<uint8_t>(late | (Flags() & ~counted));
}

void Machine::TimerOneOverflow() {
  if (--txOverflows <= 0) {
    txOverflows = -1;
    S(reg::SCON) |= kTI;
  }
}

// The byte goes to the sink at once; TI follows after the frame's bit times:
// mode 0 one machine cycle a bit, mode 2 64 (SMOD: 32) clocks a bit, modes 1
// and 3 32 (SMOD: 16) timer 1 overflows a bit.
void Machine::Transmit(uint8_t byte) {
  sbufTx = byte;
  if (sink)
    sink->Put(byte);
  bool smod = (S(reg::PCON) & 0x80) != 0;
  switch (S(reg::SCON) >> 6) {
  case 0:
    txCycles = 8;
    txOverflows = -1;
    break;
  case 2:
    txCycles = (11 * (smod ? 32 : 64) + 11) / 12;
    txOverflows = -1;
    break;
  case 1:
    txCycles = -1;
    txOverflows = 10 * (smod ? 16 : 32);
    break;
  default:
    txCycles = -1;
    txOverflows = 11 * (smod ? 16 : 32);
    break;
  }
}

void Machine::WriteSfrProgram(uint8_t address, uint8_t value) {
  if (address == reg::SBUF) {
    Transmit(value);
    return;
  }
  if (address >= reg::TCON && address <= reg::TH1) {
    if (!timerWrites)
      std::copy_n(&S(reg::TCON), 6, timerBefore);
    timerWrites = static_cast<uint8_t>(timerWrites | 1u << (address - reg::TCON));
  }
  S(address) = value;
  if (address == reg::IE || address == reg::IP)
    irqHold = true;
  else if (address == reg::CBANK)
    SelectBank(value);
}

// Sources in their polling order: INT0, timer 0, INT1, timer 1, serial.
// A high-priority source may interrupt a low-priority handler; nothing
// interrupts a high-priority one. Vectoring takes two machine cycles.
bool Machine::TakeInterrupt(uint8_t unseen) {
  uint8_t pending = Flags() & static_cast<uint8_t>(~unseen) & S(reg::IE) & 0x1F;
  if (!pending || (inService & 2))
    return false;
  uint8_t chosen = pending & S(reg::IP);
  uint8_t level = 2;
  if (!chosen) {
    if (inService & 1)
      return false;
    chosen = pending;
    level = 1;
  }
  unsigned source = static_cast<unsigned>(__builtin_ctz(chosen));
  static constexpr uint8_t kClearOnEntry[5] = {kIE0, kTF0, kIE1, kTF1, 0};
  S(reg::TCON) &= static_cast<uint8_t>(~kClearOnEntry[source]);
  PushPc();
  pc = static_cast<uint16_t>(0x03 + 8 * source);
  inService |= level;
  cycles += 2;
  if (TickNeeded())
    Tick(2);
  return true;
}

} // namespace mcs51
