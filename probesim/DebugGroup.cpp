/*
 * Base implementation of the debug group. Shape gives the wire form of every debug code, and
 * StreamLimit the largest stream each memory space can take. Execute carries out what needs only
 * the Chip (entering debug mode, lock state, chip identifier and XDATA) and refuses everything
 * else, recording a violation. The remaining hooks do nothing, and Exclusive just calls its
 * function; CpuDebugGroup overrides them to reach its core.
 */
#include "DebugGroup.h"

#include <algorithm>
#include <cstdio>

namespace probesim {

using namespace probe::debugcmd;

CommandShape DebugGroup::Shape(uint8_t code) const {
  CommandShape s;
  // Every listed code is known; only the default case clears the flag.
  s.known = true;
  switch (code) {
  case kEnter:
  case kHalt:
  case kReset:
  case kStep:
    break;
  case kLockState:
  case kReadChipId:
    s.replyBytes = 4;
    break;
  case kRun:
  case kSetPc:
    s.parameter = true;
    break;
  case kReadPc:
    s.replyBytes = 2;
    break;
  case kSetBreakpoint:
  case kClearBreakpoint:
    s.inlineBytes = int(kBreakpointArgSize);
    break;
  case kRunStatus:
    s.replyBytes = int(kRunStatusSize);
    break;
  case kWriteSfr:
  case kWriteData:
  case kWriteIdata:
  case kWriteXdata:
    s.stream = StreamKind::ToProbe;
    break;
  case kReadSfr:
  case kReadData:
  case kReadIdata:
  case kReadXdata:
    s.stream = StreamKind::ToHost;
    break;
  default:
    s.known = false;
  }
  return s;
}

void DebugGroup::Execute(DebugAccess& access, const Command& command,
                         const std::vector<uint8_t>& written, Reply& reply) {
  Chip& chip = access.chip;
  // Outside debug mode only enter is accepted; any other command is refused, and a read stream
  // still gets command.length zero bytes.
  if (command.code != kEnter && access.mode != ProbeMode::Debug) {
    access.violation("debug command outside debug mode");
    reply.Refuse();
    if (Shape(command.code).stream == StreamKind::ToHost)
      reply.data.assign(command.length, 0);
    return;
  }
  switch (command.code) {
  case kEnter:
    access.mode = ProbeMode::Debug;
    // The lock bit is sampled on entry, so on an MTP chip a lock bit programmed earlier takes
    // effect from this point.
    chip.SampleLockBit();
    return;
  case kLockState: {
    auto s = chip.LockState();
    reply.bytes.assign(s.begin(), s.end());
    return;
  }
  case kReadChipId: {
    uint32_t id = chip.DebugId();
    reply.bytes.resize(4);
    // The identifier goes out big-endian, unlike the little-endian inline words.
    probe::PutBig32(reply.bytes.data(), id);
    return;
  }
  case kWriteXdata:
  case kReadXdata: {
    // The host's memory window may reach past the chip's XRAM: the part that
    // exists is answered, the rest reads 0xFF (as the core reads unbacked
    // XDATA) and swallows writes. Only the 16-bit address space bounds it.
    auto& x = chip.Xram();
    // An access at 0xFFF0 of 0x20 bytes reaches 0x10010 and is refused before any data is
    // produced.
    if (uint64_t(command.address) + command.length > StreamLimit(command.code)) {
      access.violation("XDATA access beyond the 64 KiB XDATA space");
      reply.Refuse();
      return;
    }
    // With 0x1000 bytes of XRAM, an access at 0x0FF0 of 0x20 bytes has 0x10 valid bytes. A read
    // returns those 16 XRAM bytes followed by 16 of kUnbackedXdata, and a write stores the first
    // 16 written bytes. A start at or past the XRAM size leaves 0 valid bytes.
    uint32_t valid = command.address < x.size()
                         ? std::min<uint32_t>(command.length, uint32_t(x.size()) - command.address)
                         : 0;
    if (command.code == kReadXdata)
      reply.data.assign(command.length, kUnbackedXdata);
    if (valid == 0)
      return;
    if (command.code == kWriteXdata)
      std::copy_n(written.begin(), std::min<size_t>(valid, written.size()),
                  x.begin() + command.address);
    else
      std::copy_n(x.begin() + command.address, valid, reply.data.begin());
    return;
  }
  default: {
    char text[64];
    std::snprintf(text, sizeof text, "unsupported debug command F5:%02X", command.code);
    access.violation(text);
    reply.Refuse();
    if (Shape(command.code).stream == StreamKind::ToHost)
      reply.data.assign(command.length, 0);
    if (command.code == kRunStatus)
      reply.bytes.assign(kRunStatusSize, 0);
    return;
  }
  }
}

void DebugGroup::OnLeave(DebugAccess&) {}
void DebugGroup::ResetAndRun(DebugAccess&) {}
void DebugGroup::Hold(DebugAccess&) {}
void DebugGroup::Exclusive(const std::function<void()>& fn) {
  fn();
}

// The handler refuses a stream longer than this: 0x80 SFR addresses, 0x100 DATA or IDATA
// addresses, and the whole 64 KiB of XDATA. A code without a stream gets 0.
uint32_t DebugGroup::StreamLimit(uint8_t code) const {
  switch (code) {
  case kWriteSfr:
  case kReadSfr:
    return 0x80;
  case kWriteData:
  case kReadData:
  case kWriteIdata:
  case kReadIdata:
    return 0x100;
  case kWriteXdata:
  case kReadXdata:
    return 0x10000; // the 16-bit XDATA address space, whatever the chip's XRAM
  default:
    return 0;
  }
}

std::unique_ptr<DebugGroup> MakeDebugGroup() {
  return std::make_unique<DebugGroup>();
}

} // namespace probesim
