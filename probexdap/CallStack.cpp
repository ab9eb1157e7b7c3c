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

std::vector<StackFrame> UnwindStack(const Program& program, TargetView& view, size_t maxFrames) {
  std::vector<StackFrame> frames;
  uint32_t pc = 0;
  if (!view.Pc(&pc))
    return frames;
  const auto& info = program.Info();
  frames.push_back({pc, info.FunctionAt(pc & 0xFFFF), std::nullopt});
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
    frames.push_back({ret, caller, static_cast<uint8_t>(k)});
    if (!caller)
      break; // the start-up code or a helper without records: nothing above it is known
    k -= 1;  // the next candidate pair lies below this one
  }
  return frames;
}

} // namespace probexdap
