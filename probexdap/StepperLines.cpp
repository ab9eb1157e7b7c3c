// Where control can leave a source line, worked out from the program image
// alone: the line's code ranges, its exits for each kind of step, the next
// transfer of control in it, and the functions a stepIn enters.
#include "Stepper.h"

#include <algorithm>

#include "CallStack.h"
#include "TargetView.h"

namespace probexdap {

using mcs51isa::Flow;

bool Stepper::LineRule::Ends(const debuginfo::DebugInfo& info, uint32_t address) const {
  const auto* rec = info.LineAt(address);
  if (!rec)
    return false;
  return !line || rec->file != line->first || rec->line != line->second || address <= startPc;
}

std::vector<std::pair<uint32_t, uint32_t>> Stepper::LineRanges(uint32_t pc) const {
  const auto& info = program_.Info();
  const uint32_t page = Program::PageOf(pc);
  pc = program_.DebugAddress(pc);
  const debuginfo::Function* function = info.FunctionAt(pc);
  const auto* here = info.LineAt(pc);
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  if (!function || !function->start || !here)
    return ranges;
  const uint32_t first = *function->start, last = function->end.value_or(first);
  std::vector<uint32_t> starts;
  for (const auto& r : info.Lines().Records())
    if (r.address >= first && r.address <= last && (starts.empty() || starts.back() != r.address))
      starts.push_back(r.address);
  for (uint32_t begin : starts) {
    const auto* named = info.LineAt(begin);
    if (!named || named->file != here->file || named->line != here->line)
      continue;
    auto next = std::upper_bound(starts.begin(), starts.end(), begin);
    ranges.emplace_back(program_.CodeAddress(begin, page),
                        program_.CodeAddress(next == starts.end() ? last + 1 : *next, page));
  }
  return ranges;
}

std::optional<uint32_t> Stepper::EnteredBody(uint32_t call) const {
  // Through the banked-call trampoline, the banked function it is loaded with.
  std::optional<uint32_t> target = program_.CallTarget(call);
  if (!target)
    return std::nullopt;
  const auto& info = program_.Info();
  const debuginfo::Function* callee = info.FunctionAt(*target);
  if (!callee || callee->start != *target)
    return std::nullopt;
  std::optional<uint32_t> body = info.BodyStart(*callee);
  if (!body || !info.Lines().IsLineStart(*body))
    return std::nullopt; // runtime helpers and the like are stepped over
  return program_.CodeAddress(*body, Program::PageOf(call));
}

namespace {
bool Inside(const std::vector<std::pair<uint32_t, uint32_t>>& ranges, uint32_t a) {
  for (const auto& [b, e] : ranges)
    if (a >= b && a < e)
      return true;
  return false;
}
} // namespace

std::optional<std::vector<Stepper::Exit>> Stepper::LineExits(uint32_t pc, StepKind kind,
                                                             const LineRule& rule,
                                                             std::optional<uint8_t>* sp,
                                                             bool followReturn) {
  const auto& info = program_.Info();
  const auto ranges = LineRanges(pc);
  if (ranges.empty())
    return std::nullopt;
  std::vector<Exit> exits;
  auto add = [&](uint32_t address, uint8_t depth, Exit::Kind k) {
    for (const Exit& e : exits)
      if (e.address == address && e.kind == k)
        return;
    exits.push_back({address, depth, k});
  };
  auto leave = [&](uint32_t to) {
    const uint32_t at = program_.DebugAddress(to);
    if (!Inside(ranges, to) || (info.Lines().IsLineStart(at) && rule.Ends(info, at)))
      add(to, 0, Exit::Kind::Leave);
  };
  bool returns = false, calls = false;
  for (const auto& [begin, end] : ranges) {
    for (uint32_t a = begin; a < end;) {
      auto ins = program_.Decode(a);
      if (!ins)
        return std::nullopt;
      switch (ins->flow) {
      case Flow::Return:
        returns = true;
        break;
      case Flow::ReturnFromInterrupt:
      case Flow::IndirectJump:
        return std::nullopt;
      case Flow::Jump:
        if (!ins->target)
          return std::nullopt;
        // A banked function returns through the trampoline's exit.
        if (program_.BankedReturn() && *ins->target == *program_.BankedReturn()) {
          returns = true;
          break;
        }
        leave(*Program::TargetOf(a, *ins));
        break;
      case Flow::Branch:
        if (!ins->target)
          return std::nullopt;
        leave(*Program::TargetOf(a, *ins));
        leave(Program::NextOf(a, *ins));
        break;
      case Flow::Call:
        calls = true;
        if (kind == StepKind::In)
          if (auto body = EnteredBody(a))
            add(*body, 0, Exit::Kind::Enter);
        leave(Program::NextOf(a, *ins)); // the call comes back there
        break;
      default:
        leave(Program::NextOf(a, *ins));
      }
      a += ins->length;
    }
  }
  if (calls || returns) {
    uint8_t now = 0;
    if (!*sp && !ReadSp(&now))
      return std::nullopt;
    if (!*sp)
      *sp = now;
    for (Exit& e : exits)
      e.sp = **sp;
  } else {
    for (Exit& e : exits)
      e.anyDepth = true;
  }
  if (returns) {
    if (!followReturn)
      return std::nullopt; // the stack shows only where this activation returns
    // Where the RET goes is on the stack: the caller's frame says.
    TargetView view(host_);
    std::vector<StackFrame> frames = UnwindStack(program_, view, 2);
    if (frames.size() < 2 || !frames[1].returnSlot)
      return std::nullopt;
    const uint32_t back = frames[1].pc;
    std::optional<uint8_t> callerSp = static_cast<uint8_t>(*frames[1].returnSlot - 1);
    // Where the caller's line goes on to from there, so one run ends the
    // step; the return address itself when that cannot be known (a line
    // that returns again, say).
    std::optional<std::vector<Exit>> onward;
    if (followReturn && !info.Lines().IsLineStart(program_.DebugAddress(back)))
      onward = LineExits(back, kind, LineRule{}, &callerSp, false);
    if (onward && !onward->empty()) {
      for (Exit e : *onward) {
        e.sp = *callerSp;
        e.anyDepth = false; // a deeper activation may pass these too
        if (e.kind == Exit::Kind::Leave)
          e.kind = Exit::Kind::Return;
        exits.push_back(e);
      }
    } else {
      add(back, *callerSp, Exit::Kind::Return);
    }
  }
  return exits;
}

uint32_t Stepper::NextTransfer(uint32_t pc, StepKind kind) const {
  const auto ranges = LineRanges(pc);
  uint32_t a = pc;
  for (int n = 0; n < 256 && Inside(ranges, a); ++n) {
    auto ins = program_.Decode(a);
    if (!ins)
      break;
    bool straight = ins->flow == Flow::Plain ||
                    (ins->flow == Flow::Call && !(kind == StepKind::In && EnteredBody(a)));
    if (!straight)
      break;
    a = Program::NextOf(a, *ins);
  }
  return a;
}

size_t Stepper::SlotsFor(const std::vector<Exit>& exits) const {
  std::vector<uint32_t> addresses;
  for (const Exit& e : exits)
    if (!isBreakpoint_(e.address) &&
        std::find(addresses.begin(), addresses.end(), e.address) == addresses.end())
      addresses.push_back(e.address);
  return addresses.size();
}

} // namespace probexdap
