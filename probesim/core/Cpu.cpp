// The core's public face and its run loops.
#include "mcs51/Cpu.h"

#include <algorithm>

#include "Machine.h"

namespace mcs51 {
namespace {

// Checks the opcode only: 0x80, 0x02, and the eight opcodes whose low five bits are 00001. Whether
// the target is the jump itself is left to the PC comparison in Loop.
bool IsJumpToSelf(uint8_t op) {
  return op == 0x80 || op == 0x02 || (op & 0x1F) == 0x01;
}

// Only an interrupt can take the program out of a jump to itself.
bool InterruptPossible(const Machine& m) {
  // The top bit must be set together with at least one of the five source bits.
  uint8_t ie = m.S(reg::IE);
  return (ie & 0x80) && (ie & 0x1F);
}

// The instruction at the PC jumps to its own address.
bool AtJumpToSelf(const Machine& m) {
  uint16_t pc = m.pc;
  uint8_t op = m.CodeAt(pc);
  uint8_t b1 = m.CodeAt(static_cast<uint16_t>(pc + 1));
  // The offset 0xFE is -2, counted from the address after the two bytes, so the jump lands back on
  // pc.
  if (op == 0x80)
    return b1 == 0xFE;
  if (op == 0x02)
    return (b1 << 8 | m.CodeAt(static_cast<uint16_t>(pc + 2))) == pc;
  if ((op & 0x1F) == 0x01)
    return ((static_cast<uint16_t>(pc + 2) & 0xF800) | (op & 0xE0) << 3 | b1) == pc;
  return false;
}

// Instantiated four times, so the per-step PC and self-jump checks cost nothing when the caller
// did not ask for them.
template <bool kCheckPc, bool kCheckSelfJump> RunResult Loop(Machine& m, const RunOptions& o) {
  RunResult r;
  uint64_t n = 0;
  const uint64_t limit = o.maxSteps;
  while (n < limit) {
    // The halt flag is read only every 4096 steps, starting with the first: at n = 0, 4096, 8192
    // and so on.
    if (o.halt && (n & 0xFFF) == 0 && o.halt->load(std::memory_order_relaxed)) {
      r.reason = StopReason::Halted;
      break;
    }
    if constexpr (kCheckPc) {
      // Skipped before the first step, so a run that starts on a breakpoint or at untilPc executes
      // at least one instruction.
      if (n > 0) {
        if (o.untilPc >= 0 && m.pc == static_cast<uint16_t>(o.untilPc)) {
          r.reason = StopReason::UntilPc;
          break;
        }
        // Indexed by the banked code address, so a breakpoint applies to one bank only.
        if (o.breakpoints && m.breakpoints[m.CodeAddress()]) {
          r.reason = StopReason::Breakpoint;
          break;
        }
      }
    }
    uint16_t before = m.pc;
    uint8_t op = 0;
    // The opcode is read before the step because StepOne moves the PC.
    if constexpr (kCheckSelfJump)
      op = m.CodeAt(before);
    m.StepOne();
    ++n;
    if constexpr (kCheckSelfJump) {
      // Stops only when no interrupt is enabled to leave the jump; otherwise the loop keeps going
      // until maxSteps.
      if (m.pc == before && IsJumpToSelf(op) && !InterruptPossible(m)) {
        r.reason = StopReason::SelfJump;
        break;
      }
    }
  }
  r.steps = n;
  return r;
}

} // namespace

Cpu::Cpu(uint32_t xramSize) : m_(std::make_unique<Machine>()) {
  // The CPU starts on its own zero-filled XDATA of the given size until AttachXdata replaces it.
  m_->ownXram.assign(xramSize, 0);
  m_->xram = m_->ownXram.data();
  m_->xramSize = xramSize;
  m_->ResetRegisters();
}

Cpu::~Cpu() = default;

void Cpu::AttachCode(const uint8_t* bytes, uint32_t size) {
  m_->code = bytes;
  m_->codeSize = bytes ? size : 0;
  // Rounds codeSize up to whole 64 KiB pages. For example, 0x30000 bytes give 3 pages, the loop
  // grows the mask through 0, 1 and 3, and pageMask 3 allows four banks with 0x40000 breakpoint
  // entries.
  uint32_t pages = std::max<uint32_t>(1, (m_->codeSize + 0xFFFF) >> 16);
  uint32_t mask = 0;
  while (mask + 1 < pages && mask < 0xFF)
    mask = mask << 1 | 1;
  m_->pageMask = static_cast<uint8_t>(mask);
  // Reallocating clears every breakpoint, so breakpoints must be set again after code is attached.
  m_->breakpoints.assign(static_cast<size_t>(mask + 1) << 16, 0);
  // Re-applies the current bank register under the new mask.
  m_->SelectBank(m_->S(reg::CBANK));
}

void Cpu::AttachXdata(uint8_t* bytes, uint32_t size) {
  if (bytes) {
    m_->xram = bytes;
    m_->xramSize = size;
  } else {
    m_->xram = m_->ownXram.data();
    m_->xramSize = static_cast<uint32_t>(m_->ownXram.size());
  }
}

void Cpu::SetSerialSink(SerialSink* sink) {
  m_->sink = sink;
}
void Cpu::Reset() {
  m_->ResetRegisters();
}
void Cpu::Step() {
  m_->StepOne();
}

RunResult Cpu::Run(const RunOptions& o) {
  bool checkPc = o.untilPc >= 0 || o.breakpoints;
  if (checkPc)
    return o.stopOnSelfJump ? Loop<true, true>(*m_, o) : Loop<true, false>(*m_, o);
  return o.stopOnSelfJump ? Loop<false, true>(*m_, o) : Loop<false, false>(*m_, o);
}

uint64_t Cpu::SkipIdle(uint64_t maxCycles) {
  Machine& m = *m_;
  // While irqHold is set, one more instruction must run before an interrupt can be taken, so
  // nothing is skipped.
  if (m.irqHold || !AtJumpToSelf(m))
    return 0;
  // Tick takes 32 bits; a billion cycles are many seconds of a chip.
  uint64_t budget = std::min<uint64_t>(maxCycles, 1u << 30);
  uint64_t next = m.CyclesToNextInterrupt();
  // 0 means a flag is already set, so real steps must take the interrupt.
  if (next == 0)
    return 0;
  // Stopping one cycle short leaves the cycle that sets the flag to a real step. For example, next
  // 1000 with a 2-cycle jump gives a budget of 999, 499 rounds and 998 skipped cycles.
  budget = std::min(budget, next - 1);
  uint64_t per = kCycles[m.CodeAt(m.pc)];
  uint64_t rounds = budget / per;
  if (rounds == 0)
    return 0;
  uint64_t cycles = rounds * per;
  m.cycles += cycles;
  m.steps += rounds;
  // The timers and the serial port are advanced only when one of them is active.
  if (m.TickNeeded())
    m.Tick(static_cast<uint32_t>(cycles));
  return cycles;
}

bool Cpu::IdleForever() const {
  const Machine& m = *m_;
  // UINT64_MAX means no source can ever interrupt, so stepping would never leave the jump.
  return !m.irqHold && AtJumpToSelf(m) && m.CyclesToNextInterrupt() == UINT64_MAX;
}

uint16_t Cpu::Pc() const {
  return m_->pc;
}
void Cpu::SetPc(uint16_t pc) {
  m_->pc = pc;
}

uint8_t Cpu::ReadIdata(uint8_t address) const {
  return m_->iram[address];
}
void Cpu::WriteIdata(uint8_t address, uint8_t value) {
  m_->iram[address] = value;
}

uint8_t Cpu::ReadSfr(uint8_t address) const {
  // Addresses below 0x80 are internal RAM, not SFRs, and read as 0xFF. The register is read
  // directly, so a port shows its latch, not its pins.
  if (address < 0x80)
    return 0xFF;
  return m_->S(address);
}

// PSW's parity bit always follows ACC, also after a debugger's write.
void Cpu::WriteSfr(uint8_t address, uint8_t value) {
  if (address < 0x80)
    return;
  // Stored straight into the register array rather than through the program's write path.
  m_->S(address) = value;
  if (address == reg::CBANK)
    m_->SelectBank(value);
  uint8_t& p = m_->Psw();
  p = static_cast<uint8_t>((p & ~psw::P) | kParity[m_->A()]);
}

uint8_t Cpu::ReadDirect(uint8_t address) const {
  return address < 0x80 ? m_->iram[address] : ReadSfr(address);
}

void Cpu::WriteDirect(uint8_t address, uint8_t value) {
  if (address < 0x80)
    m_->iram[address] = value;
  else
    WriteSfr(address, value);
}

uint32_t Cpu::XdataSize() const {
  return m_->xramSize;
}
uint8_t Cpu::ReadXdata(uint32_t address) const {
  // Reads past the XDATA size give 0xFF; writes there are ignored.
  return address < m_->xramSize ? m_->xram[address] : 0xFF;
}
void Cpu::WriteXdata(uint32_t address, uint8_t value) {
  if (address < m_->xramSize)
    m_->xram[address] = value;
}

void Cpu::SetPortPins(int port, uint8_t levels) {
  // Ports outside 0-3 are ignored.
  if (port >= 0 && port < 4)
    m_->pins[port] = levels;
}

void Cpu::SetBreakpoint(uint32_t address) {
  // Addresses at or beyond CodeSpace are ignored.
  if (address < m_->breakpoints.size())
    m_->breakpoints[address] = 1;
}
void Cpu::ClearBreakpoint(uint32_t address) {
  if (address < m_->breakpoints.size())
    m_->breakpoints[address] = 0;
}
void Cpu::ClearBreakpoints() {
  std::fill(m_->breakpoints.begin(), m_->breakpoints.end(), 0);
}
bool Cpu::HasBreakpoint(uint32_t address) const {
  return address < m_->breakpoints.size() && m_->breakpoints[address] != 0;
}
uint32_t Cpu::CodeSpace() const {
  return static_cast<uint32_t>(m_->breakpoints.size());
}
uint32_t Cpu::CodeAddress() const {
  return m_->CodeAddress();
}

// Includes the cycles and rounds added by SkipIdle.
uint64_t Cpu::Cycles() const {
  return m_->cycles;
}
uint64_t Cpu::Steps() const {
  return m_->steps;
}

} // namespace mcs51
