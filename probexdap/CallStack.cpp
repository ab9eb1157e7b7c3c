#include "CallStack.h"

#include <set>

namespace probexdap {

namespace {

constexpr uint8_t kPush = 0xC0, kPop = 0xD0, kIncDirect = 0x05, kDecDirect = 0x15,
                  kMovDirectDirect = 0x85, kMovADirect = 0xE5, kAddAImmediate = 0x24,
                  kMovDirectA = 0xF5;
constexpr uint8_t kSpAddress = sfr::kSp;

// The operand bytes of the instruction at `a`.
uint8_t Byte(const Program& program, uint32_t a) {
  return program.CodeByte(a).value_or(0);
}

// MOV A,SP; ADD A,#n; MOV SP,A at `a`: SDCC's way to move SP by n; 0 when
// it is not there.
int SpAdjustment(const Program& program, uint32_t a) {
  if (Byte(program, a) == kMovADirect && Byte(program, a + 1) == kSpAddress &&
      Byte(program, a + 2) == kAddAImmediate && Byte(program, a + 4) == kMovDirectA &&
      Byte(program, a + 5) == kSpAddress)
    return static_cast<int8_t>(Byte(program, a + 3));
  return 0;
}

// The call instruction (LCALL or ACALL) that `returnAddress` follows.
std::optional<uint32_t> CallBefore(const Program& program, uint32_t returnAddress) {
  for (uint32_t length : {3u, 2u}) {
    if ((returnAddress & 0xFFFF) < length)
      continue;
    auto ins = program.Decode(returnAddress - length);
    if (ins && ins->length == length && ins->flow == mcs51isa::Flow::Call && ins->target)
      return returnAddress - length;
  }
  return std::nullopt;
}

// The bank registers (direct addresses 0x00-0x1F) the instructions from
// `from` up to `to` write, directly or as R0-R7 of `bank`.
std::set<uint8_t> RegistersWritten(const Program& program, uint32_t from, uint32_t to, int bank) {
  using mcs51isa::Mnemonic;
  using mcs51isa::Operand;
  std::set<uint8_t> written;
  for (uint32_t a = from; a < to;) {
    auto ins = program.Decode(a);
    if (!ins)
      break;
    auto destination = [&](size_t i) {
      if (ins->operands[i] == Operand::Rn)
        written.insert(static_cast<uint8_t>(bank * 8 + ins->values[i]));
      else if (ins->operands[i] == Operand::Direct && ins->values[i] < 0x20)
        written.insert(static_cast<uint8_t>(ins->values[i]));
    };
    // The first operand is the one written, but for these.
    if (ins->mnemonic != Mnemonic::Push && ins->mnemonic != Mnemonic::Cjne)
      destination(0);
    if (ins->mnemonic == Mnemonic::Xch)
      destination(1);
    a += ins->length;
  }
  return written;
}

// What the code from `from` up to `to` leaves pushed on the stack, by the
// direct address each byte came from (oldest first); none when SP moves in
// a way not followed.
std::optional<std::vector<uint8_t>> PushedBetween(const Program& program, uint32_t from,
                                                  uint32_t to) {
  std::vector<uint8_t> pushed;
  for (uint32_t a = from; a < to;) {
    auto ins = program.Decode(a);
    if (!ins)
      return std::nullopt;
    const uint8_t op = Byte(program, a), operand = Byte(program, a + 1);
    if (op == kPush) {
      pushed.push_back(operand);
    } else if (op == kPop || (op == kDecDirect && operand == kSpAddress)) {
      if (pushed.empty())
        return std::nullopt;
      pushed.pop_back();
    } else if (SpAdjustment(program, a) || (op == kIncDirect && operand == kSpAddress) ||
               (op == kMovDirectA && operand == kSpAddress) ||
               (op == kMovDirectDirect && Byte(program, a + 2) == kSpAddress)) {
      return std::nullopt;
    }
    a += ins->length;
  }
  return pushed;
}

} // namespace

bool ReturnsFromCall(const Program& program, uint32_t returnAddress,
                     const debuginfo::Function* callee) {
  auto call = CallBefore(program, returnAddress);
  if (!call)
    return false;
  if (!callee || !callee->start)
    return true;
  auto target = program.CallTarget(*call);
  return target && *target == *callee->start;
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
    if (Byte(program, a) == kPush && Byte(program, a + 1) == *bp)
      return a;
    a += ins->length;
  }
  return std::nullopt;
}

std::map<uint8_t, uint8_t> SavedAroundCall(const Program& program, uint32_t returnAddress,
                                           uint8_t returnSlot) {
  std::map<uint8_t, uint8_t> saved;
  int sp = returnSlot - 1; // after the RET
  bool popping = false;
  uint32_t a = returnAddress;
  for (int n = 0; n < 40; ++n) {
    auto ins = program.Decode(a);
    if (!ins || ins->flow != mcs51isa::Flow::Plain)
      break;
    const uint8_t op = Byte(program, a), operand = Byte(program, a + 1);
    if (op == kPop) {
      if (sp < 0)
        break;
      saved.emplace(operand, static_cast<uint8_t>(sp));
      --sp;
      popping = true;
    } else if (op == kDecDirect && operand == kSpAddress) {
      --sp; // an argument pushed for the call, released
    } else if (int by = SpAdjustment(program, a)) {
      sp += by;
      a += 6;
      continue;
    } else if (popping || op == kPush ||
               ((op == kIncDirect || op == kMovDirectA) && operand == kSpAddress)) {
      break; // past the restores, or the stack moves in a way not followed
    } else if (op == kMovDirectDirect && Byte(program, a + 2) == kSpAddress) {
      break;
    }
    a += ins->length;
  }
  return saved;
}

HandlerStack HandlerStackAt(const Program& program, const debuginfo::Function& handler,
                            uint32_t pc) {
  HandlerStack stack;
  const auto& info = program.Info();
  if (!handler.start)
    return stack;
  const uint32_t page = Program::PageOf(pc);
  const uint32_t start = program.CodeAddress(*handler.start, page);
  const uint32_t body = program.CodeAddress(info.BodyStart(handler).value_or(*handler.start), page);
  // The epilogue: the POPs (and SP's restores) just before the RETI that
  // ends the function. SDCC's code runs straight from the body to it, and
  // its last line record may name only the RETI.
  uint32_t epilogue = program.CodeAddress(handler.end.value_or(*handler.start), page) + 1;
  {
    std::vector<uint32_t> tail;
    const uint32_t last = program.CodeAddress(handler.end.value_or(*handler.start), page);
    for (uint32_t a = body; a <= last;) {
      auto ins = program.Decode(a);
      if (!ins)
        break;
      const uint8_t op = Byte(program, a);
      const bool restores = op == kPop ||
                            (op == kMovDirectDirect && Byte(program, a + 2) == kSpAddress) ||
                            (op == kDecDirect && Byte(program, a + 1) == kSpAddress);
      if (ins->flow == mcs51isa::Flow::ReturnFromInterrupt) {
        epilogue = tail.empty() ? a : tail.front();
        break;
      }
      if (restores)
        tail.push_back(a);
      else
        tail.clear();
      a += ins->length;
    }
  }
  auto follow = [&](uint32_t from, uint32_t to) {
    for (uint32_t a = from; a < to;) {
      auto ins = program.Decode(a);
      if (!ins)
        return;
      const uint8_t op = Byte(program, a), operand = Byte(program, a + 1);
      if (op == kPush) {
        ++stack.depth;
        stack.saved.emplace(operand, stack.depth);
      } else if (op == kPop) {
        auto it = stack.saved.find(operand);
        if (it != stack.saved.end() && it->second == stack.depth)
          stack.saved.erase(it); // restored: the register holds it again
        --stack.depth;
      } else if ((op == kIncDirect || op == kDecDirect) && operand == kSpAddress) {
        stack.depth += op == kIncDirect ? 1 : -1;
      } else if (int by = SpAdjustment(program, a)) {
        stack.depth += by;
        a += 6;
        continue;
      } else if (op == kMovDirectDirect && Byte(program, a + 2) == kSpAddress) {
        // MOV SP,_bp: back to just above the saved _bp.
        auto bp = stack.saved.find(operand);
        if (bp != stack.saved.end())
          stack.depth = bp->second;
      }
      a += ins->length;
    }
  };
  follow(start, std::min(pc, body));
  if (pc >= epilogue)
    follow(epilogue, pc);
  return stack;
}

namespace {

// A frame's own _bp, from the _bp its code sees (`inUse`: the value now for
// frame 0, else what its callee saved), and the _bp its caller sees.
struct FramePointers {
  std::optional<uint8_t> own, caller;
};

FramePointers Chain(const Program& program, StopState& state, const StackFrame& frame,
                    std::optional<uint8_t> inUse) {
  if (!inUse || !frame.function)
    return {inUse, inUse};
  auto push = FramePointerPush(program, *frame.function);
  if (!push)
    return {inUse, inUse}; // no frame of its own: the caller's stays in use
  auto body = program.Info().BodyStart(*frame.function);
  uint32_t pc = frame.context.pc;
  if (pc <= *push)
    return {std::nullopt, inUse}; // its prologue has not saved the caller's yet
  if (!body || pc < *body)
    return {}; // between the push and the frame's set-up
  return {inUse, state.Iram(*inUse)};
}

// Names of the registers a frame's variables are recorded in, with the
// direct address of each in `bank`.
struct RegisterName {
  const char* name;
  int direct; // -1: R0-R7, by the bank
};
constexpr RegisterName kRegisterNames[] = {
    {"r0", 0}, {"r1", 1}, {"r2", 2},        {"r3", 3},      {"r4", 4},          {"r5", 5},
    {"r6", 6}, {"r7", 7}, {"a", sfr::kAcc}, {"b", sfr::kB}, {"dpl", sfr::kDpl}, {"dph", sfr::kDph},
};
constexpr uint32_t kSfrFlag = 0x100; // savedRegisters: an SFR itself, not internal RAM

uint8_t DirectOf(const RegisterName& r, int bank) {
  return static_cast<uint8_t>(r.direct < 8 ? bank * 8 + r.direct : r.direct);
}

// Where each register of a frame is now, by direct address.
using RegisterPlaces = std::map<uint8_t, uint32_t>;

std::map<std::string, uint32_t> Named(const RegisterPlaces& places, int bank) {
  std::map<std::string, uint32_t> named;
  for (const auto& r : kRegisterNames) {
    auto it = places.find(DirectOf(r, bank));
    if (it != places.end())
      named.emplace(r.name, it->second);
  }
  return named;
}

// Every register in its own place: the innermost frame's.
RegisterPlaces Live() {
  RegisterPlaces places;
  for (int direct = 0; direct < 32; ++direct)
    places.emplace(static_cast<uint8_t>(direct), direct);
  for (uint8_t sfr : {sfr::kAcc, sfr::kB, sfr::kDpl, sfr::kDph, sfr::kPsw})
    places.emplace(sfr, kSfrFlag | sfr);
  return places;
}

class ViewState : public StopState {
public:
  explicit ViewState(TargetView& view) : view_(view) {}
  bool Pc(uint32_t* pc) override { return view_.Pc(pc); }
  std::optional<uint8_t> Iram(uint8_t address) override { return view_.Iram(address); }
  std::optional<uint8_t> Sfr(uint8_t address) override { return view_.Sfr(address); }

private:
  TargetView& view_;
};

} // namespace

std::vector<StackFrame> UnwindStack(const Program& program, TargetView& view, size_t maxFrames) {
  ViewState state(view);
  return UnwindStack(program, state, maxFrames);
}

std::vector<StackFrame> UnwindStack(const Program& program, StopState& state, size_t maxFrames) {
  std::vector<StackFrame> frames;
  uint32_t pc = 0;
  if (!state.Pc(&pc))
    return frames;
  pc &= 0xFFFFFF;
  const auto& info = program.Info();
  auto frameAt = [&](uint32_t code) {
    StackFrame frame;
    frame.pc = code;
    frame.context.pc = program.DebugAddress(code);
    frame.function = info.FunctionAt(frame.context.pc);
    return frame;
  };
  frames.push_back(frameAt(pc));
  std::optional<uint8_t> inUse;
  if (auto bp = program.FramePointerAddress())
    inUse = state.Iram(static_cast<uint8_t>(*bp));
  FramePointers pointers = Chain(program, state, frames.back(), inUse);
  frames.back().framePointer = pointers.own;
  // Where the registers of the frame on top are (those of frames below are
  // found from the saves around each call and interrupt).
  RegisterPlaces places = Live();
  auto sp = state.Sfr(sfr::kSp);
  if (!sp)
    return frames;
  const int bottom = static_cast<int>(program.StackStart());
  auto word = [&](int k) -> std::optional<uint32_t> {
    auto low = state.Iram(static_cast<uint8_t>(k));
    auto high = state.Iram(static_cast<uint8_t>(k + 1));
    if (!low || !high)
      return std::nullopt;
    return static_cast<uint32_t>(*low | (*high << 8));
  };
  auto bankOf = [&](const StackFrame& frame, const RegisterPlaces& known) {
    if (frame.function && frame.function->registerBank)
      return frame.function->registerBank;
    auto psw = known.find(sfr::kPsw);
    std::optional<uint8_t> value;
    if (psw != known.end())
      value = psw->second & kSfrFlag ? state.Sfr(static_cast<uint8_t>(psw->second))
                                     : state.Iram(static_cast<uint8_t>(psw->second));
    return value ? (*value >> 3) & 3 : 0;
  };
  // The highest byte the frames below the top one may use.
  int k = *sp - 1;
  while (k >= bottom && frames.size() < maxFrames) {
    const StackFrame& above = frames.back();
    StackFrame below;
    RegisterPlaces belowPlaces;
    if (above.function && above.function->isInterrupt) {
      // An interrupt pushes the address of the next instruction of the
      // code it stops, wherever that is: its place is below what the
      // handler pushed since, and the frame below is not a caller.
      int top = above.returnSlot ? *above.returnSlot - 1 : *sp;
      HandlerStack pushed =
          HandlerStackAt(program, *above.function, above.returnSlot ? above.pc - 1 : above.pc);
      int slot = top - pushed.depth - 1;
      auto ret = slot >= bottom ? word(slot) : std::nullopt;
      if (!ret || !program.CodeByte(Program::Paged(above.pc, *ret)))
        break;
      below = frameAt(Program::Paged(above.pc, *ret));
      below.returnSlot = static_cast<uint8_t>(slot);
      below.context.interrupted = true;
      // What the handler saved is on the stack; the rest it left alone.
      belowPlaces = places;
      for (const auto& [direct, place] : pushed.saved)
        belowPlaces[direct] = static_cast<uint32_t>(slot + 1 + place);
      k = slot - 1;
    } else {
      auto ret = word(k);
      if (!ret) {
        --k;
        continue;
      }
      // A plain call returns in the page of its callee; the banked-call
      // trampoline pushed the caller's page just above its return address.
      std::optional<uint32_t> back;
      uint32_t plain = Program::Paged(above.pc, *ret);
      if (program.CodeByte(plain) && ReturnsFromCall(program, plain, above.function)) {
        auto call = CallBefore(program, plain);
        if (!program.BankedCall() || !call ||
            program.Decode(*call)->target != *program.BankedCall())
          back = plain;
      }
      if (!back && program.Banked() && program.BankedCall() && k + 2 <= *sp) {
        if (auto page = state.Iram(static_cast<uint8_t>(k + 2))) {
          uint32_t banked = static_cast<uint32_t>(*page) << 16 | *ret;
          if (program.CodeByte(banked) && ReturnsFromCall(program, banked, above.function))
            back = banked;
        }
      }
      if (!back) {
        --k;
        continue;
      }
      below = frameAt(*back);
      below.returnSlot = static_cast<uint8_t>(k);
      // A saved register holds the caller's variable only if nothing of the
      // call's line wrote it first: SDCC reuses a dead variable's registers
      // for the line's temporaries, and saves those too.
      const int bank = below.function ? below.function->registerBank : 0;
      // And a POP after the call restores a byte of the caller's only if
      // the line pushed that register there before the call (what a handler
      // pops before its RETI is the interrupted code's).
      std::set<uint8_t> reused;
      std::vector<uint8_t> pushed;
      if (auto call = CallBefore(program, *back)) {
        const auto* line = info.LineAt(program.DebugAddress(*call));
        uint32_t from = line ? program.CodeAddress(line->address, Program::PageOf(*call)) : *call;
        reused = RegistersWritten(program, from, *call, bank);
        pushed = PushedBetween(program, from, *call).value_or(std::vector<uint8_t>{});
      }
      for (const auto& [direct, slot] : SavedAroundCall(program, *back, static_cast<uint8_t>(k))) {
        const int index = static_cast<int>(pushed.size()) - (k - slot);
        if (direct >= bank * 8 && direct < bank * 8 + 8 && !reused.count(direct) && index >= 0 &&
            pushed[static_cast<size_t>(index)] == direct)
          belowPlaces[direct] = slot;
      }
      k -= 2; // the next candidate pair lies below this one
    }
    below.context.innermost = false;
    below.context.savedRegisters = Named(belowPlaces, bankOf(below, belowPlaces));
    places = std::move(belowPlaces);
    frames.push_back(below);
    pointers = Chain(program, state, frames.back(), pointers.caller);
    frames.back().framePointer = pointers.own;
    if (!frames.back().function)
      break; // the start-up code or a helper without records: nothing above it is known
  }
  return frames;
}

} // namespace probexdap
