#include "DebugGroup.h"

#include <cstdio>

namespace probesim {

using namespace probe::debugcmd;

CommandShape DebugGroup::Shape(uint8_t code) const {
  CommandShape s;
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
    probe::PutBig32(reply.bytes.data(), id);
    return;
  }
  case kWriteXdata:
  case kReadXdata: {
    auto& x = chip.Xram();
    if (uint64_t(command.address) + command.length > x.size()) {
      access.violation("XDATA access beyond the model's XRAM");
      reply.Refuse();
      if (command.code == kReadXdata)
        reply.data.assign(command.length, 0);
      return;
    }
    if (command.code == kWriteXdata)
      std::copy(written.begin(), written.end(), x.begin() + command.address);
    else
      reply.data.assign(x.begin() + command.address, x.begin() + command.address + command.length);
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

std::unique_ptr<DebugGroup> MakeDebugGroup() {
  return std::make_unique<DebugGroup>();
}

} // namespace probesim
