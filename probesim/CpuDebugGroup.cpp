/*
 * Puts an 8051 target behind the debug command group: the target is given the chip's code memory
 * and XRAM buffers, and the commands that run, stop, step, set breakpoints or touch internal RAM
 * are carried out on it. Anything outside debug mode, plus lock state, chip identifier and
 * unsupported codes, goes to the base DebugGroup. Attach runs on every debug entry and every
 * reset-and-run, so the target always receives the buffers' current addresses and sizes. Accesses
 * to the core's memory go through WithCpu, and Exclusive wraps the handler's area commands the
 * same way.
 */
#include "CpuDebugGroup.h"

#include <cstdio>

namespace probesim {

using namespace probe::debugcmd;

namespace {

// A refused read still returns as many zero bytes as the host asked for, and a refused run-status
// query a zeroed status block, so the reply keeps the size its shape promises.
void RefuseWithZeros(const DebugGroup& group, const Command& c, Reply& reply) {
  reply.Refuse();
  if (group.Shape(c.code).stream == StreamKind::ToHost)
    reply.data.assign(c.length, 0);
  if (c.code == kRunStatus)
    reply.bytes.assign(kRunStatusSize, 0);
}

} // namespace

CpuDebugGroup::CpuDebugGroup(double cpuHz, mcs51::SerialSink* serial) {
  target_.SetClock(cpuHz);
  // The serial sink is installed through WithCpu, like every other access to the core here; a null
  // sink is passed on as it stands.
  target_.WithCpu([serial](mcs51::Cpu& cpu) { cpu.SetSerialSink(serial); });
}

void CpuDebugGroup::Attach(DebugAccess& access) {
  Chip& chip = access.chip;
  auto& code = chip.CodeMemory();
  auto& xram = chip.Xram();
  // The breakpoint numbers the host uses run from 1 to BpNum; 0 is accepted too.
  uint32_t slots = static_cast<uint32_t>(chip.Mcu().BpNum > 0 ? chip.Mcu().BpNum : 0) + 1;
  target_.Attach(code.data(), static_cast<uint32_t>(code.size()), xram.data(),
                 static_cast<uint32_t>(xram.size()), slots);
}

void CpuDebugGroup::Enter(DebugAccess& access) {
  Attach(access);
  target_.EnterDebug();
}

void CpuDebugGroup::Execute(DebugAccess& access, const Command& c,
                            const std::vector<uint8_t>& written, Reply& reply) {
  // The base class first switches the mode to debug and samples the lock bit; only then is the
  // target attached and stopped, so a lock found by that sample already governs the next command.
  if (c.code == kEnter) {
    DebugGroup::Execute(access, c, written, reply);
    Enter(access);
    return;
  }
  // Outside debug mode the base class refuses and records the violation; lock state and identifier
  // need no CPU and are answered even on a locked chip.
  if (access.mode != ProbeMode::Debug || c.code == kLockState || c.code == kReadChipId) {
    DebugGroup::Execute(access, c, written, reply);
    return;
  }
  // A read-protected chip answers its identifier and lock state, nothing more.
  if (access.chip.Locked()) {
    char text[80];
    std::snprintf(text, sizeof text, "debug command F5:%02X on a read-protected chip", c.code);
    access.violation(text);
    RefuseWithZeros(*this, c, reply);
    return;
  }
  switch (c.code) {
  case kHalt:
    target_.Halt();
    return;
  case kReset:
    target_.ResetCpu();
    return;
  case kStep:
    target_.Step();
    return;
  case kRun: // the parameter word carries the PC low byte first
    // A parameter of 0x3412 becomes 0x12 << 8 | 0x34, the PC 0x1234.
    target_.Run(static_cast<uint16_t>((c.parameter & 0xFF) << 8 | c.parameter >> 8));
    return;
  case kSetPc:
    // Unlike kRun, the parameter word is passed on without a byte swap.
    target_.SetPc(c.parameter);
    return;
  case kReadPc: {
    uint16_t pc = target_.Pc();
    reply.bytes.resize(2);
    probe::PutBig16(reply.bytes.data(), pc);
    return;
  }
  case kSetBreakpoint:
  case kClearBreakpoint: {
    // The inline data is three little-endian words: code address, breakpoint number, and a third
    // word that must be zero; a nonzero third word is only recorded as a violation, and the
    // breakpoint is still applied.
    uint32_t address = probe::GetLittle32(c.inlineData.data());
    uint32_t number = probe::GetLittle32(c.inlineData.data() + 4);
    if (uint32_t rest = probe::GetLittle32(c.inlineData.data() + 8); rest != 0) {
      char text[80];
      std::snprintf(text, sizeof text, "F5:%02X breakpoint data's third word is 0x%X, not 0",
                    c.code, rest);
      access.violation(text);
    }
    bool ok = c.code == kSetBreakpoint ? target_.SetBreakpoint(address, number)
                                       : target_.ClearBreakpoint(address, number);
    if (!ok) {
      // The host never reads the refusal: a run that relies on this
      // breakpoint would not stop, so say loudly why it was refused.
      char text[160];
      // The code space limit is read under WithCpu to build the message, for example breakpoint 5
      // on a chip with BpNum 4.
      uint32_t space = target_.WithCpu([](mcs51::Cpu& cpu) { return cpu.CodeSpace(); });
      std::snprintf(text, sizeof text,
                    "breakpoint %u at 0x%X refused: the chip has breakpoints 1-%d and code "
                    "addresses below 0x%X",
                    number, address, access.chip.Mcu().BpNum, space);
      access.violation(text);
      reply.Refuse();
    }
    return;
  }
  case kRunStatus: {
    auto s = target_.StopStatus();
    reply.bytes.assign(s.begin(), s.end());
    return;
  }
  case kWriteXdata:
  case kReadXdata:
    // The base class's XDATA copy runs inside WithCpu, as every other access to the core's memory
    // does.
    target_.WithCpu([&](mcs51::Cpu&) { DebugGroup::Execute(access, c, written, reply); });
    return;
  default:
    // Codes that RamStream does not claim fall to the base class, which refuses them as
    // unsupported.
    if (!RamStream(access, c, written, reply))
      DebugGroup::Execute(access, c, written, reply);
    return;
  }
}

// SFR (0x80-0xFF), DATA (direct addresses: RAM below 0x80, SFRs above) and
// IDATA (all 256 bytes of internal RAM).
bool CpuDebugGroup::RamStream(DebugAccess& access, const Command& c,
                              const std::vector<uint8_t>& written, Reply& reply) {
  enum class Space { Sfr, Data, Idata } space;
  bool write;
  switch (c.code) {
  case kWriteSfr:
  case kReadSfr:
    space = Space::Sfr;
    write = c.code == kWriteSfr;
    break;
  case kWriteData:
  case kReadData:
    space = Space::Data;
    write = c.code == kWriteData;
    break;
  case kWriteIdata:
  case kReadIdata:
    space = Space::Idata;
    write = c.code == kWriteIdata;
    break;
  default:
    return false;
  }
  // SFR streams must start at 0x80, and every space must end by 0x100: an SFR stream at 0xF0 of
  // 0x20 bytes reaches 0x110 and is refused, and so is one at 0x40. The 64-bit sum keeps a huge
  // length from wrapping past the check.
  uint32_t low = space == Space::Sfr ? 0x80 : 0x00;
  if (c.address < low || uint64_t(c.address) + c.length > 0x100) {
    char text[80];
    std::snprintf(text, sizeof text, "F5:%02X stream 0x%X+%u outside its space", c.code, c.address,
                  c.length);
    access.violation(text);
    RefuseWithZeros(*this, c, reply);
    return true;
  }
  target_.WithCpu([&](mcs51::Cpu& cpu) {
    for (uint32_t i = 0; i < c.length; ++i) {
      // The check above keeps address plus index below 0x100, so the cast loses nothing.
      uint8_t a = static_cast<uint8_t>(c.address + i);
      if (write) {
        // If fewer bytes were written than the length, the rest of the range is written as 0.
        uint8_t v = i < written.size() ? written[i] : 0;
        // SFR and DATA use direct addressing, where 0x80 and above reach the SFRs; IDATA reaches
        // internal RAM at those same addresses instead.
        if (space == Space::Idata)
          cpu.WriteIdata(a, v);
        else
          cpu.WriteDirect(a, v);
      } else {
        reply.data.push_back(space == Space::Idata ? cpu.ReadIdata(a) : cpu.ReadDirect(a));
      }
    }
  });
  return true;
}

void CpuDebugGroup::OnLeave(DebugAccess&) {
  // Leaving debug mode and Hold both hand control back through the target's Leave.
  target_.Leave();
}

// As on the chip: out of reset, no breakpoints, running until debug or
// programming mode takes it over. A read-protected chip runs as well.
void CpuDebugGroup::ResetAndRun(DebugAccess& access) {
  Attach(access);
  target_.ResetAndRun();
}

void CpuDebugGroup::Hold(DebugAccess&) {
  target_.Leave();
}

void CpuDebugGroup::Exclusive(const std::function<void()>& fn) {
  // Runs the handler's area commands while holding the core, since they may change the code it is
  // running.
  target_.WithCpu([&](mcs51::Cpu&) { fn(); });
}

} // namespace probesim
