#include "Stepper.h"

#include <algorithm>

#include "CallStack.h"
#include "TargetView.h"

namespace probexdap {

using Reason = StepOutcome::Reason;
using agdihost::StopReason;
using mcs51isa::Flow;

namespace {
// The driver's code address: the page above the 16-bit PC on banked chips.
uint32_t CodeAddress(uint32_t tagged) {
  return tagged & 0xFFFFFF;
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
  for (;;) {
    if (pause_)
      return Stopped(Reason::Pause, CodeAddress(host_.CurrentPc()));
    agdihost::RunOutcome run = host_.Run();
    uint32_t pc = CodeAddress(run.pc);
    if (run.reason == StopReason::Lost)
      return Stopped(Reason::Lost, pc);
    if (run.reason != StopReason::Breakpoint)
      return Stopped(Reason::Pause, pc);
    if (isBreakpoint_(pc) && !Stops(pc))
      continue; // a false condition, a hit count not reached, a logpoint
    StepOutcome out = Stopped(Reason::Breakpoint, pc);
    out.hostBreakpoint = run.breakpoint;
    return out;
  }
}

bool Stepper::Stops(uint32_t pc) {
  return !breakpointStops_ || breakpointStops_(pc);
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
      if (isBreakpoint_(pc) && Stops(pc))
        return Stopped(Reason::Breakpoint, pc);
    }
    if (pause_)
      return Stopped(Reason::Pause, pc);
    if (run.reason == StopReason::Reached)
      continue;
    if (isBreakpoint_(pc)) {
      if (Stops(pc))
        return Stopped(Reason::Breakpoint, pc);
      continue;
    }
    return Stopped(Reason::Pause, pc);
  }
}

std::optional<StepOutcome> Stepper::StepOne(const mcs51isa::Instruction* ins, uint32_t* pc) {
  const uint32_t before = *pc;
  agdihost::RunOutcome run = host_.Step(1);
  uint32_t now = CodeAddress(run.pc);
  if (run.reason == StopReason::Lost)
    return Stopped(Reason::Lost, now);
  *pc = now;
  if (!ins || (ins->flow != Flow::Plain && ins->flow != Flow::Branch && ins->flow != Flow::Jump))
    return std::nullopt;
  if (now == Program::NextOf(before, *ins) || now == Program::TargetOf(before, *ins))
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
  ret = Program::Paged(before, ret);
  if (auto stop = RunToDepth(ret, static_cast<uint8_t>(sp - 2)))
    return stop;
  *pc = ret;
  return std::nullopt;
}

std::optional<StepOutcome> Stepper::RunToExits(const std::vector<Exit>& exits, uint32_t* pc,
                                               size_t* hit) {
  for (;;) {
    if (pause_)
      return Stopped(Reason::Pause, *pc);
    // Breakpoints the user set meanwhile may have taken the slots: end the
    // step here rather than ask the driver for more than the chip has.
    if (SlotsFor(exits) > freeSlots_())
      return Stopped(Reason::Step, *pc,
                     "the step ended early: the breakpoints took the free slots");
    std::vector<int> temporary;
    std::vector<uint32_t> set;
    bool armed = true;
    for (const Exit& e : exits) {
      int id = 0;
      // One already there (the user's, or another exit's) serves as it is.
      if (isBreakpoint_(e.address) || std::find(set.begin(), set.end(), e.address) != set.end())
        continue;
      set.push_back(e.address);
      if (host_.SetBreakpoint(agdihost::Address(agdihost::Space::Code, e.address), 1, "", &id) !=
          agdihost::Status::Ok) {
        armed = false;
        break;
      }
      temporary.push_back(id);
    }
    if (!armed) {
      for (int id : temporary)
        host_.RemoveBreakpoint(id);
      return Stopped(Reason::Step, *pc, "the step ended early: a breakpoint could not be set");
    }
    agdihost::RunOutcome run = host_.Run();
    if (run.reason == StopReason::Lost)
      return Stopped(Reason::Lost, CodeAddress(run.pc));
    for (int id : temporary)
      host_.RemoveBreakpoint(id);
    *pc = CodeAddress(run.pc);
    if (pause_)
      return Stopped(Reason::Pause, *pc);
    bool atExit =
        std::any_of(exits.begin(), exits.end(), [&](const Exit& e) { return e.address == *pc; });
    if (atExit) {
      uint8_t now = 0;
      bool anyDepth = std::all_of(exits.begin(), exits.end(),
                                  [&](const Exit& e) { return e.address != *pc || e.anyDepth; });
      if (!anyDepth && !ReadSp(&now))
        return Stopped(Reason::Failed, *pc, "cannot read SP");
      for (size_t i = 0; i < exits.size(); ++i) {
        const Exit& e = exits[i];
        if (e.address == *pc &&
            (e.anyDepth || (e.kind == Exit::Kind::Enter ? now > e.sp : now <= e.sp))) {
          *hit = i;
          return std::nullopt;
        }
      }
      if (isBreakpoint_(*pc) && Stops(*pc))
        return Stopped(Reason::Breakpoint, *pc);
      continue; // the same place in a deeper activation
    }
    if (isBreakpoint_(*pc)) {
      if (Stops(*pc))
        return Stopped(Reason::Breakpoint, *pc);
      continue;
    }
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
  LineRule rule;
  rule.startPc = program_.DebugAddress(pc);
  if (const auto* rec = info.LineAt(rule.startPc))
    rule.line = std::make_pair(rec->file, rec->line);
  // The depth the step counts at: exits reached deeper are another
  // activation's. Read when a line with calls or returns needs it.
  std::optional<uint8_t> sp;

  if (kind == StepKind::Out) {
    TargetView view(host_);
    std::vector<StackFrame> frames = UnwindStack(program_, view, 2);
    if (frames.size() >= 2 && frames[1].returnSlot) {
      sp = static_cast<uint8_t>(*frames[1].returnSlot - 1);
      if (auto stop = RunToDepth(frames[1].pc, *sp))
        return *stop;
      pc = frames[1].pc;
      if (isBreakpoint_(pc) && Stops(pc))
        return Stopped(Reason::Breakpoint, pc);
      // Out of an interrupt handler: where the interrupted code goes on.
      if (frames[1].context.interrupted && info.LineAt(program_.DebugAddress(pc)))
        return Stopped(Reason::Step, pc);
      rule.line.reset(); // back in the caller: the next line start ends the step
    }
    kind = StepKind::Over;
  }

  auto ended = [&]() -> std::optional<StepOutcome> {
    if (isBreakpoint_(pc) && Stops(pc))
      return Stopped(Reason::Breakpoint, pc);
    const uint32_t at = program_.DebugAddress(pc);
    if (info.Lines().IsLineStart(at) && rule.Ends(info, at))
      return Stopped(Reason::Step, pc);
    return std::nullopt;
  };

  for (int steps = 0; steps < kMaxSteps; ++steps) {
    if (pause_)
      return Stopped(Reason::Pause, pc);
    // Run to where the line can be left, when the free slots cover it.
    auto exits = LineExits(pc, kind, rule, &sp);
    // One instruction left to leave the line by: a driver step is cheaper
    // than a run (the steps below run through an interrupt).
    std::optional<mcs51isa::Instruction> here = program_.Decode(pc);
    auto isExit = [&](uint32_t a) {
      return std::any_of(exits->begin(), exits->end(), [&](const Exit& e) {
        return e.address == a && e.kind == Exit::Kind::Leave;
      });
    };
    bool lastInstruction =
        exits && here &&
        ((here->flow == Flow::Plain && isExit(Program::NextOf(pc, *here))) ||
         (here->flow == Flow::Jump && here->target && isExit(*Program::TargetOf(pc, *here))) ||
         (here->flow == Flow::Branch && here->target && isExit(Program::NextOf(pc, *here)) &&
          isExit(*Program::TargetOf(pc, *here))));
    if (exits && !lastInstruction && SlotsFor(*exits) <= freeSlots_()) {
      size_t hit = 0;
      if (auto stop = RunToExits(*exits, &pc, &hit))
        return *stop;
      const Exit& exit = (*exits)[hit];
      if (exit.kind == Exit::Kind::Enter)
        return Stopped(isBreakpoint_(pc) ? Reason::Breakpoint : Reason::Step, pc);
      if (exit.kind == Exit::Kind::Return) {
        rule.line.reset(); // in the caller, mid-line: on to the next line start
        sp = exit.sp;
      }
      if (auto stop = ended())
        return *stop;
      continue;
    }
    // Exits unknown or too many: run to the line's next jump or branch
    // (one slot), and single-step that.
    if (uint32_t to = NextTransfer(pc, kind); !lastInstruction && to != pc && freeSlots_() >= 1) {
      uint8_t now = 0;
      if (!sp && !ReadSp(&now))
        return Stopped(Reason::Failed, pc, "cannot read SP");
      if (!sp)
        sp = now;
      std::vector<Exit> one{{to, *sp, Exit::Kind::Leave}};
      size_t hit = 0;
      if (auto stop = RunToExits(one, &pc, &hit))
        return *stop;
      if (auto stop = ended())
        return *stop;
      continue;
    }
    std::optional<mcs51isa::Instruction>& ins = here;
    if (ins && ins->flow == Flow::Call && ins->target) {
      std::optional<uint32_t> body = EnteredBody(pc);
      if (kind == StepKind::In && body) {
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
      uint8_t now = 0;
      if (!ReadSp(&now))
        return Stopped(Reason::Failed, pc, "cannot read SP");
      const uint32_t back = Program::NextOf(pc, *ins);
      if (auto stop = RunToDepth(back, now))
        return *stop;
      pc = back;
    } else {
      if (auto stop = StepOne(ins ? &*ins : nullptr, &pc))
        return *stop;
      // Out of an interrupt handler: where the interrupted code goes on.
      if (ins && ins->flow == Flow::ReturnFromInterrupt && info.LineAt(program_.DebugAddress(pc)))
        return Stopped(isBreakpoint_(pc) && Stops(pc) ? Reason::Breakpoint : Reason::Step, pc);
      if (ins && (ins->flow == Flow::Return || ins->flow == Flow::ReturnFromInterrupt)) {
        rule.line.reset(); // in the caller, mid-line: on to the next line start
        sp.reset();        // read again where the caller's depth matters
      }
    }
    if (auto stop = ended())
      return *stop;
  }
  return Stopped(Reason::Step, pc);
}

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
    const uint32_t back = Program::NextOf(pc, *ins);
    if (auto stop = RunToDepth(back, sp))
      return *stop;
    pc = back;
  } else if (auto stop = StepOne(ins ? &*ins : nullptr, &pc)) {
    return *stop;
  }
  return Stopped(isBreakpoint_(pc) ? Reason::Breakpoint : Reason::Step, pc);
}

} // namespace probexdap
