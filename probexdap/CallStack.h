#pragma once
// The call stack from the internal stack at one stop: frame 0 at the PC; a
// caller for each 2-byte return address on the stack whose preceding
// instruction is an LCALL or ACALL to the function of the frame below (or
// SDCC's banked-call trampoline loaded with it, the caller's page saved
// above the return address); below an interrupt handler, the code it
// interrupted, whose address lies where the handler's prologue says.
// Reentrant functions chain their frames through the saved _bp; a caller's
// register variables are read where it saved them around its call.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "Program.h"
#include "TargetView.h"

namespace probexdap {

struct StackFrame {
  // The driver's address: where the frame goes on, with its code page.
  uint32_t pc = 0;
  const debuginfo::Function* function = nullptr;
  // Callers and interrupted code: where their return address lies (its low
  // byte); SP is one below it once the frame above has returned.
  std::optional<uint8_t> returnSlot;
  // The frame's _bp, for reentrant functions' parameters and locals on the
  // stack: the current _bp for the innermost frame, and for a caller the
  // value its callee saved (or left alone); none where it cannot be told.
  std::optional<uint8_t> framePointer;
  // The frame as the debug information sees it: its address there (pc in
  // the common area loses its page), whether it is the innermost or was
  // interrupted, and where its registers were saved.
  debuginfo::FrameContext context;
};

// What the unwinder reads of a halted target (TargetView at a stop; a fixed
// image in tests).
class StopState {
public:
  virtual ~StopState() = default;
  virtual bool Pc(uint32_t* pc) = 0; // the driver's form
  virtual std::optional<uint8_t> Iram(uint8_t address) = 0;
  virtual std::optional<uint8_t> Sfr(uint8_t address) = 0; // 0x80-0xFF
};

// Innermost first; at least frame 0 when the PC can be read.
std::vector<StackFrame> UnwindStack(const Program& program, StopState& state,
                                    size_t maxFrames = 32);
std::vector<StackFrame> UnwindStack(const Program& program, TargetView& view,
                                    size_t maxFrames = 32);

// Where `function` saves the caller's _bp (its PUSH _bp in the prologue),
// none when it keeps no frame of its own.
std::optional<uint32_t> FramePointerPush(const Program& program,
                                         const debuginfo::Function& function);

// Whether the instruction before `returnAddress` (the driver's form) calls
// `callee` (any call when the callee is not known), directly or through the
// banked-call trampoline.
bool ReturnsFromCall(const Program& program, uint32_t returnAddress,
                     const debuginfo::Function* callee);

// The registers a caller saved around the call that returns to
// `returnAddress` (the driver's form), by direct address (a bank's R0-R7 at
// 0x00-0x1F, ACC, B, DPL, DPH, PSW) with the internal RAM address of the
// saved byte: SDCC pops them right after the call (after the result's moves
// and the arguments' release), each from where SP is then, counting down
// from `returnSlot` - 1.
std::map<uint8_t, uint8_t> SavedAroundCall(const Program& program, uint32_t returnAddress,
                                           uint8_t returnSlot);

// What interrupt handler `handler` has pushed at `pc` (the driver's form)
// since it was entered, from its prologue and epilogue: how many bytes, and
// each register saved (by direct address) with its byte's place counted
// from 1 above the return address's high byte.
struct HandlerStack {
  int depth = 0;
  std::map<uint8_t, int> saved;
};
HandlerStack HandlerStackAt(const Program& program, const debuginfo::Function& handler,
                            uint32_t pc);

} // namespace probexdap
