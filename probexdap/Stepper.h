#pragma once
// Running and stepping by source line on a chip with few hardware
// breakpoints. A driver step costs some 50 ms, a run to a breakpoint about
// 30, so a line step works out from the image where control can leave the
// line (the address past its code, branch targets outside it, the caller's
// return address after a RET, for stepIn the bodies of the functions it
// calls) and runs to them with temporary breakpoints in the free slots,
// accepting a stop only at the right stack depth (a recursive activation
// reaching the same address does not count; an interrupt runs through on
// its own). Where the exits cannot be known (JMP @A+DPTR, RETI) or need more
// slots than are free, it runs to the line's next jump or branch and
// single-steps that: a call is run over to its return address, an interrupt
// entered by a step is run through. Every loop checks the pause flag.
// Code addresses are the driver's (the code page above the 16-bit PC, see
// Program.h); a banked call is entered and left through SDCC's trampoline
// like a plain one, and a step out of an interrupt handler ends where the
// interrupted code goes on.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Program.h"
#include "agdihost/Host.h"

namespace probexdap {

enum class StepKind { Continue, Over, In, Out };

struct StepOutcome {
  enum class Reason { Step, Breakpoint, Pause, Entry, Lost, Failed };
  Reason reason = Reason::Step;
  uint32_t pc = 0;
  int hostBreakpoint = 0; // Breakpoint: the host's number, 0 when found by address
  std::string text;       // Failed: why
};

class Stepper {
public:
  // `isBreakpoint` says whether a user breakpoint is set at a code address;
  // `freeSlots` how many hardware breakpoints the user's leave free.
  Stepper(agdihost::Host& host, const Program& program, std::atomic<bool>& pause,
          std::function<bool(uint32_t)> isBreakpoint, std::function<size_t()> freeSlots)
      : host_(host), program_(program), pause_(pause), isBreakpoint_(std::move(isBreakpoint)),
        freeSlots_(std::move(freeSlots)) {}

  // Asked where a run or step reaches a user breakpoint: whether it stops
  // there (false: its condition is false, its hit count not reached, or it
  // is a logpoint, and the run or step goes on). Unset: every one stops.
  void OnBreakpointReached(std::function<bool(uint32_t)> stops) {
    breakpointStops_ = std::move(stops);
  }

  StepOutcome Execute(StepKind kind);
  // One instruction (In), over a call (Over), or out to the caller's return
  // address (Out), whatever the lines say.
  StepOutcome ByInstruction(StepKind kind);
  // Runs to a code address (no stack check): to main's body on entry.
  StepOutcome RunTo(uint32_t address);

  // Steps and runs after which a line step gives up and stops where it is.
  static constexpr int kMaxSteps = 20000;

private:
  StepOutcome Continue();
  StepOutcome ByLine(StepKind kind);
  // Runs until the PC is `address` with SP at `sp`; nullopt when it got there.
  std::optional<StepOutcome> RunToDepth(uint32_t address, uint8_t sp);
  // One run that stops at `address` or at a user breakpoint (reason Reached
  // when at the address).
  agdihost::RunOutcome RunToAddress(uint32_t address);
  std::optional<StepOutcome> StepOne(const mcs51isa::Instruction* ins, uint32_t* pc);
  std::optional<StepOutcome> Interrupted(const agdihost::RunOutcome& run);
  // Where a line step may end: the line it started on (none once it has
  // returned to a caller mid-line, where any line start ends it).
  struct LineRule {
    std::optional<std::pair<std::string, int>> line;
    uint32_t startPc = 0;
    // Whether reaching `address`, a line start, ends the step.
    bool Ends(const debuginfo::DebugInfo& info, uint32_t address) const;
  };
  // A place a run may stop at, and the stack depth it counts at.
  struct Exit {
    enum class Kind {
      Leave,  // control leaves the line here: counts at SP <= `sp`
      Return, // the caller's return address: counts at SP <= `sp`, and the
              // step goes on to the caller's next line start
      Enter,  // stepIn: a called function's body, counts at SP > `sp`
    };
    uint32_t address = 0;
    uint8_t sp = 0;
    Kind kind = Kind::Leave;
    // A line without calls and returns has one activation to leave from:
    // its exits count at any depth, and SP is not read for it.
    bool anyDepth = false;
  };
  // The line's code around `pc`: the ranges in its function that belong to
  // the line. Empty when `pc` has no line.
  std::vector<std::pair<uint32_t, uint32_t>> LineRanges(uint32_t pc) const;
  // Where control can leave the code of the line at `pc` (see Exit); a jump
  // or branch inside the line to a line start that ends the step counts as
  // leaving it (a loop). None when an indirect jump or a RETI leaves it, its
  // code cannot be decoded, or a RET does and the caller is not known. `sp`
  // is the depth the step counts at; read here when the line needs it. With
  // `followReturn`, a RET's exits are those of the caller's line after the
  // return address.
  std::optional<std::vector<Exit>> LineExits(uint32_t pc, StepKind kind, const LineRule& rule,
                                             std::optional<uint8_t>* sp, bool followReturn = true);
  // The first jump, branch or return the line's code reaches from `pc`
  // (calls run over; for stepIn, a call into a function with lines), or
  // where the straight-line code leaves the line. `pc` itself when it is one.
  uint32_t NextTransfer(uint32_t pc, StepKind kind) const;
  // Runs until one of `exits` counts (its index in *hit); nullopt with *pc
  // set when one did.
  std::optional<StepOutcome> RunToExits(const std::vector<Exit>& exits, uint32_t* pc, size_t* hit);
  // Breakpoints `exits` need beyond the user's.
  size_t SlotsFor(const std::vector<Exit>& exits) const;
  // Where stepIn enters the function the call at `call` calls (its body's
  // first line): only functions with lines, through the banked-call
  // trampoline too.
  std::optional<uint32_t> EnteredBody(uint32_t call) const;
  bool ReadSp(uint8_t* sp);
  StepOutcome Stopped(StepOutcome::Reason reason, uint32_t pc, std::string text = {});
  bool Stops(uint32_t pc);

  agdihost::Host& host_;
  const Program& program_;
  std::atomic<bool>& pause_;
  std::function<bool(uint32_t)> isBreakpoint_;
  std::function<size_t()> freeSlots_;
  std::function<bool(uint32_t)> breakpointStops_;
};

} // namespace probexdap
