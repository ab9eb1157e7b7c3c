#pragma once
// The call stack from the internal stack at one stop: frame 0 at the PC; a
// caller for each 2-byte return address on the stack whose preceding
// instruction is an LCALL or ACALL to the function of the frame below.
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
};

// Innermost first; at least frame 0 when the PC can be read.
std::vector<StackFrame> UnwindStack(const Program& program, TargetView& view,
                                    size_t maxFrames = 32);

// Whether the instruction before `returnAddress` calls `callee` (any call
// when the callee is not known).
bool ReturnsFromCall(const Program& program, uint32_t returnAddress,
                     const debuginfo::Function* callee);

} // namespace probexdap
