#include "Stepper.h"

#include <algorithm>

#include "CallStack.h"
#include "TargetView.h"

namespace probexdap {

using Reason = StepOutcome::Reason;
using agdihost::StopReason;
using mcs51isa::Flow;

namespace {
uint32_t CodeAddress(uint32_t tagged) {
  return tagged & 0xFFFF;
}
} // namespace

StepOutcome Stepper::Stopped(Reason reason, uint32_t pc, std::string text) {
  StepOutcome out;
  out.reason = reason;
  out.pc = pc;
  out.text = std::move(text);
  return out;
}

bool Stepper::ReadSp(uint8_t* sp) {
  return host_.ReadMemory(agdihost::Space::Data, sfr::kSp, sp, 1).ok();
}

StepOutcome Stepper::Execute(StepKind kind) {
  if (kind == StepKind::Continue)
    return Continue();
  return ByLine(kind);
}

StepOutcome Stepper::Continue() {
  if (pause_)
    return Stopped(Reason::Pause, CodeAddress(host_.CurrentPc()));
  agdihost::RunOutcome run = host_.Run();
  uint32_t pc = CodeAddress(run.pc);
  if (run.reason == StopReason::Lost)
    return Stopped(Reason::Lost, pc);
  if (run.reason == StopReason::Breakpoint) {
    StepOutcome out = Stopped(Reason::Breakpoint, pc);
    out.hostBreakpoint = run.breakpoint;
    return out;
  }
  return Stopped(Reason::Pause, pc);
}

StepOutcome Stepper::RunTo(uint32_t address) {
  if (pause_)
    return Stopped(Reason::Pause, CodeAddress(host_.CurrentPc()));
  agdihost::RunOutcome run = host_.RunUntil(address);
  uint32_t pc = CodeAddress(run.pc);
  if (run.reason == StopReason::Lost)
    return Stopped(Reason::Lost, pc);
  if (run.reason == StopReason::Reached)
    return Stopped(Reason::Entry, pc);
  if (isBreakpoint_(pc))
    return Stopped(Reason::Breakpoint, pc);
  return Stopped(Reason::Pause, pc);
}

agdihost::RunOutcome Stepper::RunToAddress(uint32_t address) {
  // The driver's run-to installs only its target, so user breakpoints on the
  // way would be passed: a temporary breakpoint in the slot kept free, and a
  // plain run, honour them. One already at the address serves as it is (two
  // records at one address would take two slots).
  int temporary = 0;
  if (!isBreakpoint_(address) &&
      host_.SetBreakpoint(agdihost::Address(agdihost::Space::Code, address), 1, "", &temporary) !=
          agdihost::Status::Ok)
    return host_.RunUntil(address);
  agdihost::RunOutcome run = host_.Run();
  if (temporary && run.reason != StopReason::Lost)
    host_.RemoveBreakpoint(temporary);
  if (run.reason != StopReason::Lost && CodeAddress(run.pc) == address)
    run.reason = StopReason::Reached;
  return run;
}

std::optional<StepOutcome> Stepper::RunToDepth(uint32_t address, uint8_t sp) {
  for (;;) {
    if (pause_)
      return Stopped(Reason::Pause, CodeAddress(host_.CurrentPc()));
    agdihost::RunOutcome run = RunToAddress(address);
    uint32_t pc = CodeAddress(run.pc);
    if (run.reason == StopReason::Lost)
      return Stopped(Reason::Lost, pc);
    if (run.reason == StopReason::Reached) {
      uint8_t now = 0;
      if (!ReadSp(&now))
        return Stopped(Reason::Failed, pc, "cannot read SP");
      if (now == sp)
        return std::nullopt;
      // A deeper activation (recursion) returned here first: on, unless
      // the user's own breakpoint is at this address.
      if (isBreakpoint_(pc))
        return Stopped(Reason::Breakpoint, pc);
    }
    if (pause_)
      return Stopped(Reason::Pause, pc);
    if (run.reason == StopReason::Reached)
      continue;
    if (isBreakpoint_(pc))
      return Stopped(Reason::Breakpoint, pc);
    return Stopped(Reason::Pause, pc);
  }
}

std::optional<StepOutcome> Stepper::StepOne(const mcs51isa::Instruction* ins, uint32_t* pc) {
  agdihost::RunOutcome run = host_.Step(1);
  uint32_t now = CodeAddress(run.pc);
  if (run.reason == StopReason::Lost)
    return Stopped(Reason::Lost, now);
  *pc = now;
  if (!ins || (ins->flow != Flow::Plain && ins->flow != Flow::Branch && ins->flow != Flow::Jump))
    return std::nullopt;
  if (now == ins->next || (ins->target && now == *ins->target))
    return std::nullopt;
  // Neither where the instruction goes nor where it branches: an interrupt
  // was taken, and its return address is on top of the stack. Run through it.
  uint8_t sp = 0, bytes[2] = {};
  if (!ReadSp(&sp) || sp < 1 ||
      !host_.ReadMemory(agdihost::Space::Idata, static_cast<uint8_t>(sp - 1), bytes, 2).ok())
    return std::nullopt;
  uint32_t ret = static_cast<uint32_t>(bytes[0] | (bytes[1] << 8));
  if (ret != ins->next && !(ins->target && ret == *ins->target))
    return std::nullopt;
  if (auto stop = RunToDepth(ret, static_cast<uint8_t>(sp - 2)))
    return stop;
  *pc = ret;
  return std::nullopt;
}

std::optional<std::vector<uint32_t>> Stepper::LineExits(const std::string& file, int line,
                                                        const debuginfo::Function& function,
                                                        uint32_t startPc) {
  const auto& info = program_.Info();
  if (!function.start)
    return std::nullopt;
  const uint32_t first = *function.start, last = function.end.value_or(first);
  std::vector<uint32_t> starts;
  for (const auto& r : info.Lines().Records())
    if (r.address >= first && r.address <= last && (starts.empty() || starts.back() != r.address))
      starts.push_back(r.address);
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (uint32_t begin : starts) {
    const auto* named = info.LineAt(begin);
    if (!named || named->file != file || named->line != line)
      continue;
    auto next = std::upper_bound(starts.begin(), starts.end(), begin);
    ranges.emplace_back(begin, next == starts.end() ? last + 1 : *next);
  }
  auto inside = [&](uint32_t a) {
    for (const auto& [b, e] : ranges)
      if (a >= b && a < e)
        return true;
    return false;
  };
  std::vector<uint32_t> exits;
  auto leave = [&](uint32_t to) {
    bool loop = to <= startPc && info.Lines().IsLineStart(to);
    if ((!inside(to) || loop) && std::find(exits.begin(), exits.end(), to) == exits.end())
      exits.push_back(to);
  };
  for (const auto& [begin, end] : ranges) {
    for (uint32_t a = begin; a < end;) {
      auto ins = program_.Decode(a);
      if (!ins)
        return std::nullopt;
      switch (ins->flow) {
      case Flow::Return:
      case Flow::ReturnFromInterrupt:
      case Flow::IndirectJump:
        return std::nullopt;
      case Flow::Jump:
        leave(*ins->target);
        break;
      case Flow::Branch:
        leave(*ins->target);
        leave(ins->next);
        break;
      default: // plain, and calls, which come back to the next instruction
        leave(ins->next);
      }
      a += ins->length;
    }
  }
  return exits;
}

std::optional<StepOutcome> Stepper::RunToExits(const std::vector<uint32_t>& exits, uint8_t sp,
                                               uint32_t* pc) {
  for (;;) {
    if (pause_)
      return Stopped(Reason::Pause, *pc);
    // Breakpoints the user set meanwhile may have taken the slots: end the
    // step here rather than ask the driver for more than the chip has.
    if (exits.size() > freeSlots_())
      return Stopped(Reason::Step, *pc,
                     "the step ended early: the breakpoints took the free slots");
    std::vector<int> temporary;
    for (uint32_t exit : exits) {
      int id = 0;
      if (!isBreakpoint_(exit) &&
          host_.SetBreakpoint(agdihost::Address(agdihost::Space::Code, exit), 1, "", &id) ==
              agdihost::Status::Ok)
        temporary.push_back(id);
    }
    agdihost::RunOutcome run = host_.Run();
    if (run.reason == StopReason::Lost)
      return Stopped(Reason::Lost, CodeAddress(run.pc));
    for (int id : temporary)
      host_.RemoveBreakpoint(id);
    *pc = CodeAddress(run.pc);
    if (pause_)
      return Stopped(Reason::Pause, *pc);
    if (std::find(exits.begin(), exits.end(), *pc) != exits.end()) {
      uint8_t now = 0;
      if (!ReadSp(&now))
        return Stopped(Reason::Failed, *pc, "cannot read SP");
      if (now <= sp)
        return std::nullopt;
      if (isBreakpoint_(*pc))
        return Stopped(Reason::Breakpoint, *pc);
      continue; // the same line in a deeper activation
    }
    if (isBreakpoint_(*pc))
      return Stopped(Reason::Breakpoint, *pc);
    return Stopped(Reason::Pause, *pc);
  }
}

StepOutcome Stepper::ByLine(StepKind kind) {
  const auto& info = program_.Info();
  uint32_t pc = 0;
  {
    uint32_t value = 0;
    if (!host_.ReadRegister(agdi::kRegPc, &value).ok())
      return Stopped(Reason::Failed, 0, "cannot read the PC");
    pc = CodeAddress(value);
  }
  const uint32_t startPc = pc;
  std::optional<std::pair<std::string, int>> startLine;
  if (const auto* rec = info.LineAt(pc))
    startLine = std::make_pair(rec->file, rec->line);

  if (kind == StepKind::Out) {
    TargetView view(host_);
    std::vector<StackFrame> frames = UnwindStack(program_, view, 2);
    if (frames.size() >= 2 && frames[1].returnSlot) {
      if (auto stop = RunToDepth(frames[1].pc, static_cast<uint8_t>(*frames[1].returnSlot - 1)))
        return *stop;
      pc = frames[1].pc;
      startLine.reset(); // back in the caller: the next line start ends the step
      if (isBreakpoint_(pc))
        return Stopped(Reason::Breakpoint, pc);
    }
    kind = StepKind::Over;
  }

  const debuginfo::Function* startFunction = info.FunctionAt(pc);
  std::optional<uint8_t> startSp;
  for (int steps = 0; steps < kMaxSteps; ++steps) {
    if (pause_)
      return Stopped(Reason::Pause, pc);
    // A line that runs long: once stepping has shown it, run to where the
    // line can be left, when the free hardware breakpoints cover every exit.
    if (steps == kStepsBeforeRun && startLine && startFunction && startSp &&
        info.FunctionAt(pc) == startFunction) {
      auto exits = LineExits(startLine->first, startLine->second, *startFunction, startPc);
      if (exits && exits->size() <= freeSlots_()) {
        if (auto stop = RunToExits(*exits, *startSp, &pc))
          return *stop;
        if (isBreakpoint_(pc))
          return Stopped(Reason::Breakpoint, pc);
        if (info.Lines().IsLineStart(pc))
          return Stopped(Reason::Step, pc);
        continue;
      }
    }
    if (steps == 0 && startLine) {
      uint8_t sp = 0;
      if (ReadSp(&sp))
        startSp = sp;
    }
    std::optional<mcs51isa::Instruction> ins = program_.Decode(pc);
    if (ins && ins->flow == Flow::Call && ins->target) {
      const debuginfo::Function* callee = info.FunctionAt(*ins->target);
      std::optional<uint32_t> body =
          callee && callee->start == *ins->target ? info.BodyStart(*callee) : std::nullopt;
      if (kind == StepKind::In && body && info.Lines().IsLineStart(*body)) {
        // Into a function with lines: past its prologue to its first line.
        if (auto stop = StepOne(&*ins, &pc))
          return *stop;
        if (pc != *body) {
          if (pause_)
            return Stopped(Reason::Pause, pc);
          agdihost::RunOutcome run = host_.RunUntil(*body);
          pc = CodeAddress(run.pc);
          if (run.reason == StopReason::Lost)
            return Stopped(Reason::Lost, pc);
          if (run.reason != StopReason::Reached)
            return Stopped(isBreakpoint_(pc) ? Reason::Breakpoint : Reason::Pause, pc);
        }
        return Stopped(Reason::Step, pc);
      }
      // Over the call (and over runtime helpers without lines).
      uint8_t sp = 0;
      if (!ReadSp(&sp))
        return Stopped(Reason::Failed, pc, "cannot read SP");
      if (auto stop = RunToDepth(ins->next, sp))
        return *stop;
      pc = ins->next;
    } else {
      if (auto stop = StepOne(ins ? &*ins : nullptr, &pc))
        return *stop;
      if (ins && (ins->flow == Flow::Return || ins->flow == Flow::ReturnFromInterrupt))
        startLine.reset(); // in the caller, mid-line: on to the next line start
    }
    if (isBreakpoint_(pc))
      return Stopped(Reason::Breakpoint, pc);
    if (info.Lines().IsLineStart(pc)) {
      const auto* rec = info.LineAt(pc);
      if (rec && (!startLine || rec->file != startLine->first || rec->line != startLine->second ||
                  pc <= startPc))
        return Stopped(Reason::Step, pc);
    }
  }
  return Stopped(Reason::Step, pc);
}

} // namespace probexdap

namespace probexdap {

StepOutcome Stepper::ByInstruction(StepKind kind) {
  if (kind == StepKind::Continue)
    return Continue();
  uint32_t value = 0;
  if (!host_.ReadRegister(agdi::kRegPc, &value).ok())
    return Stopped(Reason::Failed, 0, "cannot read the PC");
  uint32_t pc = CodeAddress(value);
  if (pause_)
    return Stopped(Reason::Pause, pc);
  if (kind == StepKind::Out) {
    TargetView view(host_);
    std::vector<StackFrame> frames = UnwindStack(program_, view, 2);
    if (frames.size() < 2 || !frames[1].returnSlot)
      return Stopped(Reason::Step, pc, "no caller on the stack: nothing to step out to");
    if (auto stop = RunToDepth(frames[1].pc, static_cast<uint8_t>(*frames[1].returnSlot - 1)))
      return *stop;
    return Stopped(isBreakpoint_(frames[1].pc) ? Reason::Breakpoint : Reason::Step, frames[1].pc);
  }
  std::optional<mcs51isa::Instruction> ins = program_.Decode(pc);
  if (kind == StepKind::Over && ins && ins->flow == Flow::Call) {
    uint8_t sp = 0;
    if (!ReadSp(&sp))
      return Stopped(Reason::Failed, pc, "cannot read SP");
    if (auto stop = RunToDepth(ins->next, sp))
      return *stop;
    pc = ins->next;
  } else if (auto stop = StepOne(ins ? &*ins : nullptr, &pc)) {
    return *stop;
  }
  return Stopped(isBreakpoint_(pc) ? Reason::Breakpoint : Reason::Step, pc);
}

} // namespace probexdap
