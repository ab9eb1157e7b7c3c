#pragma once
// Running and stepping by source line on a chip with few hardware
// breakpoints. Each instruction is decoded from the image at the PC: a call
// is run over to its return address (the stop accepted only at the caller's
// stack depth, so a recursive call returning there first does not count);
// other instructions are single-stepped; an interrupt entered by a step is
// run through to where it returns. Every loop checks the pause flag.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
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

  StepOutcome Execute(StepKind kind);
  // One instruction (In), over a call (Over), or out to the caller's return
  // address (Out), whatever the lines say.
  StepOutcome ByInstruction(StepKind kind);
  // Runs to a code address (no stack check): to main's body on entry.
  StepOutcome RunTo(uint32_t address);

  // Single steps on one line before the step runs to the line's exits
  // instead, when the free hardware breakpoints cover them all.
  static constexpr int kStepsBeforeRun = 64;
  // Steps after which a line step gives up and stops where it is.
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
  // Where control can leave the line's code (its ranges in `function`):
  // branch and jump targets outside it, the address after its end, and a
  // jump back to a line start at or before `startPc` (a loop). None when a
  // return or an indirect jump leaves it, or its code cannot be decoded.
  std::optional<std::vector<uint32_t>> LineExits(const std::string& file, int line,
                                                 const debuginfo::Function& function,
                                                 uint32_t startPc);
  // Runs until one of `exits` is reached with SP at most `sp` (not in a
  // deeper activation); nullopt with *pc set when it was.
  std::optional<StepOutcome> RunToExits(const std::vector<uint32_t>& exits, uint8_t sp,
                                        uint32_t* pc);
  bool ReadSp(uint8_t* sp);
  StepOutcome Stopped(StepOutcome::Reason reason, uint32_t pc, std::string text = {});

  agdihost::Host& host_;
  const Program& program_;
  std::atomic<bool>& pause_;
  std::function<bool(uint32_t)> isBreakpoint_;
  std::function<size_t()> freeSlots_;
};

} // namespace probexdap
