#pragma once
// The call stack from the internal stack at one stop: frame 0 at the PC; a
// caller for each 2-byte return address on the stack whose preceding
// instruction is an LCALL or ACALL to the function of the frame below.
// Reentrant functions chain their frames through the saved _bp.
#include <cstdint>
#include <optional>
#include <vector>

#include "Program.h"
#include "TargetView.h"

namespace probexdap {

struct StackFrame {
  uint32_t pc = 0;
  const debuginfo::Function* function = nullptr;
  // Callers: where their return address lies (its low byte); SP is one below
  // it once the callee has returned.
  std::optional<uint8_t> returnSlot;
  // The frame's _bp, for reentrant functions' parameters and locals on the
  // stack: the current _bp for the innermost frame, and for a caller the
  // value its callee saved (or left alone); none where it cannot be told.
  std::optional<uint8_t> framePointer;
};

// Innermost first; at least frame 0 when the PC can be read.
std::vector<StackFrame> UnwindStack(const Program& program, TargetView& view,
                                    size_t maxFrames = 32);

// Where `function` saves the caller's _bp (its PUSH _bp in the prologue),
// none when it keeps no frame of its own.
std::optional<uint32_t> FramePointerPush(const Program& program,
                                         const debuginfo::Function& function);

// Whether the instruction before `returnAddress` calls `callee` (any call
// when the callee is not known).
bool ReturnsFromCall(const Program& program, uint32_t returnAddress,
                     const debuginfo::Function* callee);

} // namespace probexdap
