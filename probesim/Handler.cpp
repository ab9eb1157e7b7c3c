/*
 * Turns each 65-byte report from the host into the probe's behaviour. OnReport checks the framing
 * and dispatches on the packet type. OnCommand decodes a command, takes any configured fault,
 * checks the header against the command's shape, then either executes it or opens a pending write
 * stream that OnWriteData fills packet by packet. Execution splits into probe, area, programming
 * and debug-group paths, which share the chip, the probe mode and the open area transfer. Finish
 * saves changed chip state, then packs the read data and the response. Each rule the host breaks
 * is recorded as a violation.
 */
#include "Handler.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace probesim {

namespace {
std::string Format(const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  // vsnprintf always terminates the text, so longer output is cut at 255 characters.
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}
const char* AreaName(Area a) {
  return a == Area::Code ? "code" : a == Area::Option ? "information" : "EEPROM";
}
} // namespace

Handler::Handler(Chip& chip, const ProbeSettings& settings, std::vector<FaultTrigger> faults,
                 std::unique_ptr<DebugGroup> debug)
    : chip_(chip), settings_(settings), faults_(std::move(faults)), debug_(std::move(debug)),
      savedGeneration_(chip.Generation()) {}

void Handler::Violation(const std::string& text) {
  // Violations are kept in order and also passed to onViolation when it is set.
  violations_.push_back(text);
  if (onViolation)
    onViolation(text);
}

DebugAccess Handler::Access() {
  // The callback captures this, so an access must not outlive the handler.
  return DebugAccess{chip_, mode_, [this](const std::string& t) { Violation(t); }};
}

std::vector<uint8_t> Handler::InfoBlock() const {
  // Layout: bytes 2-3 hold the wait time, 4-35 the version text, 36-37 the millivolts of the
  // selected supply, and all other bytes stay 0.
  std::vector<uint8_t> b(probe::probecmd::kInfoSize, 0);
  probe::PutLittle16(&b[2], settings_.waitTimeMs);
  const std::string& text = settings_.bootLoaderRunning ? settings_.bootVersion : settings_.version;
  // 32-byte field, NUL-terminated within it.
  size_t n = std::min<size_t>(text.size(), 31);
  std::memcpy(&b[4], text.data(), n);
  uint16_t mv = settings_.supplyMillivolts[settings_.supply & 1];
  probe::PutLittle16(&b[36], mv);
  return b;
}

Outcome Handler::OnReport(const uint8_t* data, size_t length) {
  if (length != probe::kReportSize) {
    Violation(Format("report of %zu bytes (every report is 65)", length));
    // A report of the wrong size gets no answer at all.
    return {};
  }
  Report r;
  std::memcpy(r.data(), data, length);
  if (r[0] != 0)
    Violation(Format("report ID %u (the probe's reports use 0)", r[0]));
  if (PayloadAt(r, 0) != 0)
    Violation(Format("payload byte 0 is %02X, not 0", PayloadAt(r, 0)));
  switch (PayloadAt(r, probe::off::kType)) {
  case probe::kCommand:
    return OnCommand(r);
  case probe::kWriteData:
    return OnWriteData(r);
  case probe::kResetPacket:
    // Only the first nonzero byte from byte 2 on is reported; the reset is answered either way.
    for (size_t i = 2; i < probe::kPayloadSize; ++i)
      if (PayloadAt(r, i) != 0) {
        Violation(Format("reset packet with byte %zu not 0", i));
        break;
      }
    return OnReset();
  case probe::kResponse:
  case probe::kReadData:
    Violation(Format("packet type %u only comes from the probe", PayloadAt(r, 1)));
    return {};
  default:
    Violation(Format("unknown packet type %u", PayloadAt(r, 1)));
    return {};
  }
}

Outcome Handler::OnReset() {
  // The host gave up on a transaction: drop what is half received. An open
  // area transfer may now end without its end command.
  pending_.reset();
  // The transfer is marked rather than dropped: its data streams still match it, and its missing
  // end, or a new begin, is no longer reported as an open transfer.
  if (transfer_)
    transfer_->aborted = true;
  Outcome o;
  o.send.push_back(MakeResetAnswer());
  return o;
}

void Handler::OnDisconnect() {
  // Does what a reset does, without sending an answer.
  pending_.reset();
  if (transfer_)
    transfer_->aborted = true;
}

std::optional<FaultKind> Handler::TakeFault(const Command& c) {
  for (auto& f : faults_) {
    if (f.fired)
      continue;
    // requests_ is counted before this runs, so a request trigger of 1 hits the first command and
    // 0 never hits; a negative group turns off matching by code. Each trigger fires once, and the
    // first unfired match in the list wins.
    bool hit = (f.request && f.request == requests_) ||
               (f.group >= 0 && f.group == c.group && f.code == c.code);
    if (hit) {
      f.fired = true;
      // The host leaves its sequence after a failed request; the open
      // transfer may end without its end command.
      if (transfer_)
        transfer_->aborted = true;
      return f.kind;
    }
  }
  return std::nullopt;
}

void Handler::CheckHeader(const Report& r, const Command& c, const CommandShape& shape) {
  std::string id = Format("%02X:%02X", c.group, c.code);
  if (!shape.parameter && c.parameter != 0)
    Violation(id + Format(" carries parameter word %04X but takes none", c.parameter));
  if (shape.stream == StreamKind::None && c.HasStream())
    Violation(id + " carries stream fields but has no stream");
  // A stream of length 0 is reported only when it carries a nonzero address.
  if (shape.stream != StreamKind::None && c.length == 0 && c.address != 0)
    Violation(id + " is a stream of length 0");
  if (c.inlineFlag > 1)
    Violation(id + Format(" inline-data flag %u", c.inlineFlag));
  if (c.inlineCount > probe::kMaxInline)
    Violation(id + Format(" inline-data count %u above 48", c.inlineCount));
  if (c.inlineFlag == 0) {
    if (c.inlineCount != 0)
      Violation(id + " inline-data count without the inline flag");
    if (shape.inlineBytes > 0 && !shape.inlineOptional)
      Violation(id + Format(" needs %d inline bytes, none sent", shape.inlineBytes));
  } else if (shape.inlineBytes == 0) {
    Violation(id + " carries inline data but takes none");
  } else if (c.inlineCount != shape.inlineBytes) {
    Violation(id + Format(" carries %u inline bytes, takes %d", c.inlineCount, shape.inlineBytes));
  }
  // With flag 1 and a count of 12, bytes 12 to 47 must be 0; with flag 0 all 48 must. A count
  // above 48 is clamped, so nothing outside the inline field is read.
  size_t used = c.inlineFlag == 1 ? std::min<size_t>(c.inlineCount, probe::kMaxInline) : 0;
  for (size_t i = used; i < probe::kMaxInline; ++i)
    if (PayloadAt(r, probe::off::kInlineData + i) != 0) {
      Violation(id + Format(" inline byte %zu beyond the count is not 0", i));
      break;
    }
}

Outcome Handler::OnCommand(const Report& r) {
  Command c = DecodeCommand(r);
  // A new command drops an unfinished write stream: its data is lost and it is never answered.
  if (pending_) {
    Violation(Format("command %02X:%02X while %zu of %u bytes of a write stream are outstanding",
                     c.group, c.code, size_t(pending_->command.length - pending_->received),
                     pending_->command.length));
    pending_.reset();
  }
  ++requests_;
  auto fault = TakeFault(c);
  // Unplug disconnects without an answer; every other fault is carried through to Finish.
  if (fault == FaultKind::Unplug) {
    Outcome o;
    o.after = Outcome::After::Disconnect;
    return o;
  }
  // Area codes of the debug group take their shape from ShapeOf, like group 0xF4; the group's own
  // codes take theirs from the debug group.
  bool debugOwn = c.group == probe::kGroupDebug && !FindAreaOp(c.group, c.code);
  CommandShape shape = debugOwn ? debug_->Shape(c.code) : ShapeOf(c.group, c.code);
  if (!shape.known) {
    Violation(Format("unknown command %02X:%02X", c.group, c.code));
    Reply reply;
    reply.Refuse();
    return Finish(c, reply, fault);
  }
  CheckHeader(r, c, shape);
  // A stream longer than the memory it addresses is refused here, before a
  // byte of it is kept or sent: the length comes from the host.
  bool oversized = shape.stream != StreamKind::None && c.length > StreamLimit(c, debugOwn);
  if (oversized)
    Violation(Format("%02X:%02X stream of %u bytes exceeds the %u bytes it can address", c.group,
                     c.code, c.length, StreamLimit(c, debugOwn)));
  // A write stream of length 0 opens nothing and executes at once with no data.
  if (shape.stream == StreamKind::ToProbe && c.length > 0) {
    pending_ = PendingWrite{c, shape, {}, fault};
    pending_->discard = oversized;
    if (!oversized)
      pending_->data.reserve(c.length);
    return {};
  }
  if (oversized) {
    Reply reply;
    reply.Refuse();
    return Finish(c, reply, fault);
  }
  Reply reply;
  Outcome outcome;
  Execute(c, shape, {}, reply, outcome);
  // Only a soft reset sets this, and then the probe sends no response at all.
  if (outcome.after != Outcome::After::None)
    return outcome; // the probe left without answering
  return Finish(c, reply, fault);
}

Outcome Handler::OnWriteData(const Report& r) {
  if (!pending_) {
    Violation("data packet without a write stream");
    return {};
  }
  PendingWrite& p = *pending_;
  size_t remaining = p.command.length - p.received;
  // Each data packet should carry up to kMaxDataBytes, and the last one carries only what remains.
  size_t expected = std::min(remaining, probe::kMaxDataBytes);
  uint8_t n = PayloadAt(r, probe::off::kDataCount);
  if (PayloadAt(r, 2) != 0)
    Violation("data packet byte 2 is not 0");
  if (n != expected)
    Violation(Format("data packet carries %u bytes, the stream needs %zu next", n, expected));
  // take never exceeds what remains, so bytes beyond the stream are ignored and received never
  // passes the length; written then holds exactly command.length bytes.
  size_t take = std::min<size_t>({n, probe::kMaxDataBytes, remaining});
  for (size_t i = take; i < probe::kMaxDataBytes; ++i)
    if (PayloadAt(r, probe::off::kData + i) != 0) {
      Violation(Format("data packet byte %zu beyond the count is not 0", i));
      break;
    }
  if (!p.discard)
    for (size_t i = 0; i < take; ++i)
      p.data.push_back(PayloadAt(r, probe::off::kData + i));
  p.received += uint32_t(take);
  if (p.received < p.command.length)
    return {};
  PendingWrite done = std::move(*pending_);
  // pending_ is cleared before execution, so the next command does not see an outstanding stream.
  pending_.reset();
  Reply reply;
  Outcome outcome;
  if (done.discard)
    reply.Refuse();
  else
    Execute(done.command, done.shape, done.data, reply, outcome);
  return Finish(done.command, reply, done.fault);
}

uint32_t Handler::StreamLimit(const Command& c, bool debugOwn) const {
  // Only stream commands reach here; anything else gets 0.
  if (debugOwn)
    return debug_->StreamLimit(c.code);
  if (auto op = FindAreaOp(c.group, c.code))
    return chip_.Size(op->area);
  return 0;
}

Outcome Handler::Finish(const Command& c, Reply& reply, std::optional<FaultKind> fault) {
  // Acknowledged changes must survive a crash: save before answering.
  if (persist && chip_.Generation() != savedGeneration_) {
    std::string error;
    // On failure the reply is refused and savedGeneration_ is left as it was, so the next Finish
    // tries to save again.
    if (persist(&error))
      savedGeneration_ = chip_.Generation();
    else
      reply.Refuse();
  }
  Outcome o;
  // Read data goes out first in kMaxDataBytes chunks, and the response comes last.
  for (size_t at = 0; at < reply.data.size(); at += probe::kMaxDataBytes) {
    size_t n = std::min(probe::kMaxDataBytes, reply.data.size() - at);
    o.send.push_back(MakeReadData(reply.data.data() + at, n));
  }
  Report response =
      MakeResponse(c.group, c.code, reply.status, reply.bytes.data(), reply.bytes.size());
  if (fault == FaultKind::WrongEcho)
    response[1 + probe::off::kGroup] = c.group; // bit 4 left set
  o.send.push_back(response);
  if (fault == FaultKind::Timeout) {
    // A timeout sends nothing at all, not even the read data.
    o.send.clear();
  } else if (fault == FaultKind::ReportId) {
    // The host stops at the bad report and resets; the rest stays unsent so
    // both sides stay in step.
    o.send.resize(1);
    // Byte 0 is the report ID, so the first report (read data if there is any, otherwise the
    // response) carries ID 1.
    o.send[0][0] = 1;
  } else if (fault == FaultKind::Slow) {
    // A slow fault keeps the whole answer but delays it by slowDelayMs.
    o.delayMs = slowDelayMs;
  }
  return o;
}

void Handler::Execute(const Command& c, const CommandShape& shape,
                      const std::vector<uint8_t>& written, Reply& reply, Outcome& outcome) {
  // Area codes are matched before the programming group and the debug group, so both groups' area
  // commands go through ExecuteArea.
  if (c.group == probe::kGroupProbe) {
    ExecuteProbe(c, reply, outcome);
  } else if (auto op = FindAreaOp(c.group, c.code)) {
    // The core may be running the code these commands change.
    debug_->Exclusive([&] { ExecuteArea(c, *op, written, reply); });
  } else if (c.group == probe::kGroupProgram) {
    ExecuteProgram(c, reply);
  } else {
    DebugAccess access = Access();
    debug_->Execute(access, c, written, reply);
  }
  // A read stream always answers exactly c.length bytes, padded with 0 or cut, whatever the path
  // produced; other commands never send read data.
  if (shape.stream == StreamKind::ToHost)
    reply.data.resize(c.length, 0);
  else
    reply.data.clear();
}

void Handler::LeaveModes() {
  // Any open transfer is dropped without a violation; OnLeave runs only when debug mode is left.
  transfer_.reset();
  if (mode_ == ProbeMode::Debug) {
    DebugAccess access = Access();
    debug_->OnLeave(access);
  }
  mode_ = ProbeMode::Idle;
}

void Handler::ExecuteProbe(const Command& c, Reply& reply, Outcome& outcome) {
  using namespace probe::probecmd;
  switch (c.code) {
  case kReadInfo:
    reply.bytes = InfoBlock();
    return;
  case kSoftReset:
    LeaveModes();
    if (settings_.softReset == SoftResetMode::Bootkick) {
      // Afterwards InfoBlock reports bootVersion instead of version, and the probe disconnects
      // without an answer.
      settings_.bootLoaderRunning = true;
      outcome.after = Outcome::After::Disconnect;
    } else if (settings_.softReset == SoftResetMode::ProductId1) {
      outcome.after = Outcome::After::BecomeProductId1;
    }
    return;
  case kResetAndRun: {
    LeaveModes();
    DebugAccess access = Access();
    debug_->ResetAndRun(access);
    return;
  }
  case kSetSupply:
  case kSetClock: {
    // Selector 0 or 1 is stored; the supply selector picks which millivolt value InfoBlock
    // reports.
    uint8_t sel = c.inlineData[0];
    if (c.inlineFlag != 1 || c.inlineCount < 1) {
      reply.Refuse();
      return;
    }
    if (sel > 1) {
      Violation(Format("%s selector %u (0 or 1)", c.code == kSetSupply ? "supply" : "clock", sel));
      reply.Refuse();
      return;
    }
    (c.code == kSetSupply ? settings_.supply : settings_.clock) = sel;
    return;
  }
  }
}

void Handler::ExecuteProgram(const Command& c, Reply& reply) {
  using namespace probe::progcmd;
  if (c.code == kEnter) {
    if (transfer_ && !transfer_->aborted)
      Violation("programming mode entered while an area transfer is open");
    transfer_.reset();
    DebugAccess access = Access();
    // Entering from debug mode runs OnLeave first, and Hold always runs, so the core is stopped
    // before programming begins.
    if (mode_ == ProbeMode::Debug)
      debug_->OnLeave(access);
    debug_->Hold(access); // a program started by reset-and-run stops too
    mode_ = ProbeMode::Programming;
    // On an MTP chip the lock bit's current value takes effect here.
    chip_.SampleLockBit();
    return;
  }
  if (c.code == kLeave) {
    if (transfer_ && !transfer_->aborted)
      Violation(Format("mode left while a %s %s transfer is open", AreaName(transfer_->area),
                       transfer_->write ? "write" : "read"));
    LeaveModes();
    return;
  }
  // Enter and leave work in any mode; every other programming command needs programming mode.
  if (mode_ != ProbeMode::Programming) {
    Violation(Format("F4:%02X outside programming mode", c.code));
    reply.Refuse();
    return;
  }
  switch (c.code) {
  case kReadChipId: {
    uint32_t id = chip_.ProgId();
    reply.bytes.resize(4);
    probe::PutBig32(reply.bytes.data(), id);
    return;
  }
  case kLockState: {
    auto s = chip_.LockState();
    reply.bytes.assign(s.begin(), s.end());
    return;
  }
  case kLock:
    if (!chip_.HasArea(Area::Code)) {
      Violation("lock command on a model without code memory");
      reply.Refuse();
      return;
    }
    chip_.Lock();
    return;
  }
}

void Handler::ExecuteArea(const Command& c, const AreaOp& op, const std::vector<uint8_t>& written,
                          Reply& reply) {
  std::string id = Format("%02X:%02X", c.group, c.code);
  // Area codes of group 0xF5 need debug mode, and those of group 0xF4 programming mode.
  ProbeMode needed = op.debug ? ProbeMode::Debug : ProbeMode::Programming;
  if (mode_ != needed) {
    Violation(id + (op.debug ? " outside debug mode" : " outside programming mode"));
    reply.Refuse();
    return;
  }
  if (!chip_.HasArea(op.area)) {
    Violation(id + Format(" addresses the %s area, which this model lacks", AreaName(op.area)));
    reply.Refuse();
    return;
  }
  // Any result other than Ok refuses the reply; a violation is recorded only when the caller asks
  // for one.
  auto report = [&](ChipResult r, bool violation) {
    if (r == ChipResult::Ok)
      return;
    if (violation)
      Violation(id + ": " + ChipResultText(r));
    reply.Refuse();
  };
  bool openTransfer = transfer_ && !transfer_->aborted;
  switch (op.kind) {
  case AreaOpKind::EraseAll:
    if (openTransfer)
      Violation(id + " erase while an area transfer is open");
    report(chip_.EraseAll(op.area), true);
    return;
  case AreaOpKind::ErasePage: {
    if (openTransfer)
      Violation(id + " erase while an area transfer is open");
    if (c.inlineFlag == 0) {
      // The programming API's information-area section erase has no
      // address: it erases the whole information area.
      report(chip_.EraseAll(op.area), true);
      return;
    }
    uint32_t address = probe::GetLittle32(c.inlineData.data());
    // A section size of 0 or below turns off the alignment check. With 512, an address of 0x300
    // gives 0x300 % 0x200 = 0x100, a violation, but the erase is still attempted.
    uint32_t page = uint32_t(std::max(0, chip_.Mcu().SectionSize));
    if (page && address % page)
      Violation(id + Format(" page address 0x%X is not at a page start", address));
    ChipResult r = chip_.ErasePage(op.area, address);
    // A refusal because of read protection is answered but not recorded as a violation.
    report(r, r != ChipResult::Protected);
    return;
  }
  case AreaOpKind::WriteBegin:
  case AreaOpKind::ReadBegin:
    if (openTransfer)
      Violation(id + " begins a transfer while another is open");
    // A begin replaces any transfer that is open, after the violation above.
    transfer_ = Transfer{op.area, op.debug, op.kind == AreaOpKind::WriteBegin};
    return;
  case AreaOpKind::WriteEnd:
  case AreaOpKind::ReadEnd: {
    bool write = op.kind == AreaOpKind::WriteEnd;
    if (!transfer_ || transfer_->area != op.area || transfer_->write != write ||
        transfer_->debug != op.debug)
      Violation(id + " ends a transfer that was not begun");
    // The transfer is cleared even when the end does not match it.
    transfer_.reset();
    return;
  }
  case AreaOpKind::WriteData:
  case AreaOpKind::ReadData: {
    if (!c.HasStream())
      return; // sent without a buffer: a plain command, nothing moves
    bool write = op.kind == AreaOpKind::WriteData;
    // The code fetch of a V2-generation debug entry is a debug read stream
    // without begin and end; everything else comes between the two.
    bool fetch = op.debug && !write && !transfer_;
    bool matches = transfer_ && transfer_->area == op.area && transfer_->write == write &&
                   transfer_->debug == op.debug;
    if (!matches && !fetch) {
      Violation(id + " stream without its begin command");
    } else if (matches) {
      Transfer& t = *transfer_;
      // A chunk 0x000+64 followed by 0x040+128 continues at the previous end but grows, which is
      // recorded; the last chunk is remembered for the next check.
      if (t.lastLength && c.address == t.lastAddress + t.lastLength && c.length > t.lastLength)
        Violation(id + Format(" chunk of %u bytes follows a shorter chunk of %u", c.length,
                              t.lastLength));
      t.lastAddress = c.address;
      t.lastLength = c.length;
    }
    // A zero-length stream is still tracked as a chunk, but nothing moves.
    if (c.length == 0)
      return;
    // The 64-bit sum keeps a large address from wrapping: 0xFFFFFF00+0x200 on a 0x1000-byte area
    // is refused.
    if (uint64_t(c.address) + c.length > chip_.Size(op.area)) {
      Violation(id + Format(" chunk 0x%X+%u runs past the %s area of %u bytes", c.address, c.length,
                            AreaName(op.area), chip_.Size(op.area)));
      reply.Refuse();
      return;
    }
    if (write) {
      // A result other than Ok refuses the reply without a violation, since the stream itself was
      // well formed.
      report(chip_.Write(op.area, c.address, written.data(), c.length), false);
    } else {
      report(chip_.Read(op.area, c.address, c.length, reply.data), false);
    }
    return;
  }
  case AreaOpKind::Unused:
    reply.Refuse();
    return;
  }
}

} // namespace probesim
