#include "CallStack.h"

namespace probexdap {

bool ReturnsFromCall(const Program& program, uint32_t returnAddress,
                     const debuginfo::Function* callee) {
  for (uint32_t length : {3u, 2u}) {
    if (returnAddress < length)
      continue;
    auto ins = program.Decode(returnAddress - length);
    if (!ins || ins->length != length || ins->flow != mcs51isa::Flow::Call || !ins->target)
      continue;
    if (!callee || !callee->start || *ins->target == *callee->start)
      return true;
  }
  return false;
}

std::optional<uint32_t> FramePointerPush(const Program& program,
                                         const debuginfo::Function& function) {
  auto bp = program.FramePointerAddress();
  auto body = program.Info().BodyStart(function);
  if (!bp || !function.start || !body)
    return std::nullopt;
  // SDCC's prologue: the bank's registers pushed, then PUSH _bp; MOV _bp,SP.
  for (uint32_t a = *function.start; a < *body;) {
    auto ins = program.Decode(a);
    if (!ins)
      break;
    auto op = program.CodeByte(a), operand = program.CodeByte(a + 1);
    if (op == 0xC0 && operand == *bp) // PUSH direct
      return a;
    a += ins->length;
  }
  return std::nullopt;
}

namespace {

// A frame's own _bp, from the _bp its code sees (`inUse`: the value now for
// frame 0, else what its callee saved), and the _bp its caller sees.
struct FramePointers {
  std::optional<uint8_t> own, caller;
};

FramePointers Chain(const Program& program, TargetView& view, const StackFrame& frame,
                    std::optional<uint8_t> inUse) {
  if (!inUse || !frame.function)
    return {inUse, inUse};
  auto push = FramePointerPush(program, *frame.function);
  if (!push)
    return {inUse, inUse}; // no frame of its own: the caller's stays in use
  auto body = program.Info().BodyStart(*frame.function);
  uint32_t pc = frame.pc & 0xFFFF;
  if (pc <= *push)
    return {std::nullopt, inUse}; // its prologue has not saved the caller's yet
  if (!body || pc < *body)
    return {}; // between the push and the frame's set-up
  return {inUse, view.Iram(*inUse)};
}

} // namespace

std::vector<StackFrame> UnwindStack(const Program& program, TargetView& view, size_t maxFrames) {
  std::vector<StackFrame> frames;
  uint32_t pc = 0;
  if (!view.Pc(&pc))
    return frames;
  const auto& info = program.Info();
  frames.push_back({pc, info.FunctionAt(pc & 0xFFFF), std::nullopt, std::nullopt});
  std::optional<uint8_t> inUse;
  if (auto bp = program.FramePointerAddress())
    inUse = view.Iram(static_cast<uint8_t>(*bp));
  FramePointers pointers = Chain(program, view, frames.back(), inUse);
  frames.back().framePointer = pointers.own;
  auto sp = view.Sfr(sfr::kSp);
  if (!sp)
    return frames;
  int top = *sp; // the highest byte in use
  const int bottom = static_cast<int>(program.StackStart());
  for (int k = top - 1; k >= bottom && frames.size() < maxFrames; --k) {
    auto low = view.Iram(static_cast<uint8_t>(k));
    auto high = view.Iram(static_cast<uint8_t>(k + 1));
    if (!low || !high)
      break;
    uint32_t ret = static_cast<uint32_t>(*low | (*high << 8));
    if (!program.CodeByte(ret) || !ReturnsFromCall(program, ret, frames.back().function))
      continue;
    const debuginfo::Function* caller = info.FunctionAt(ret);
    frames.push_back({ret, caller, static_cast<uint8_t>(k), std::nullopt});
    pointers = Chain(program, view, frames.back(), pointers.caller);
    frames.back().framePointer = pointers.own;
    if (!caller)
      break; // the start-up code or a helper without records: nothing above it is known
    k -= 1;  // the next candidate pair lies below this one
  }
  return frames;
}

} // namespace probexdap
