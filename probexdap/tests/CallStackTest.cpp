// The unwinder on SDCC programs the build compiles (tests/c_programs), with
// the halted target's state made up here: what an interrupt handler has
// pushed at each point of its prologue and epilogue, the code it
// interrupted, a caller's registers where it saved them (and not where the
// call's line reused them), and a banked call's way back through the
// trampoline.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "CallStack.h"

namespace probexdap {
namespace {

Program Load(const std::string& name) {
  Program program;
  ProgramFiles files;
  files.program = std::string(PROBEX_DAP_PROGRAMS) + "/" + name + "/" + name + ".ihx";
  std::string error;
  EXPECT_TRUE(program.Load(files, &error)) << error;
  return program;
}

const debuginfo::Function& Named(const Program& program, const char* name) {
  const auto* f = program.Info().FunctionNamed(name);
  EXPECT_NE(f, nullptr) << name;
  return *f;
}

// The address after the first call in `caller` whose target is `callee`.
uint32_t ReturnInto(const Program& program, const char* caller, const char* callee) {
  const auto& from = Named(program, caller);
  const uint32_t target = *Named(program, callee).start;
  for (uint32_t a = *from.start; a <= *from.end;) {
    auto ins = program.Decode(a);
    if (!ins)
      break;
    if (ins->flow == mcs51isa::Flow::Call && program.CallTarget(a) == target)
      return a + ins->length;
    a += ins->length;
  }
  ADD_FAILURE() << caller << " does not call " << callee;
  return 0;
}

// A halted target: PC, internal RAM, SP and PSW.
class MadeUpState : public StopState {
public:
  MadeUpState(uint32_t pc, uint8_t sp) : pc_(pc) { sfr_[sfr::kSp - 0x80] = sp; }
  bool Pc(uint32_t* pc) override {
    *pc = pc_;
    return true;
  }
  std::optional<uint8_t> Iram(uint8_t address) override { return iram_[address]; }
  std::optional<uint8_t> Sfr(uint8_t address) override {
    if (address < 0x80)
      return std::nullopt;
    return sfr_[address - 0x80];
  }
  uint8_t Sp() const { return sfr_[sfr::kSp - 0x80]; }
  // PUSH, as the CPU does it; the slot it used.
  uint8_t Push(uint8_t value) {
    uint8_t& sp = sfr_[sfr::kSp - 0x80];
    iram_[++sp] = value;
    return sp;
  }
  // What a call or an interrupt pushes; the low byte's slot.
  uint8_t PushReturn(uint32_t address) {
    uint8_t low = Push(address & 0xFF);
    Push((address >> 8) & 0xFF);
    return low;
  }

private:
  uint32_t pc_;
  std::array<uint8_t, 256> iram_{};
  std::array<uint8_t, 128> sfr_{};
};

TEST(InterruptFrames, TheHandlersPushesAreCountedThroughItsPrologueAndEpilogue) {
  Program program = Load("frames");
  const auto& isr = Named(program, "timer0_isr");
  ASSERT_TRUE(isr.isInterrupt);
  const uint32_t body = *program.Info().BodyStart(isr);
  // frames.c's handler calls a function: SDCC saves bits, A, B, DPL, DPH,
  // R7-R0 and PSW (14 bytes) and restores them just before its RETI, which
  // is the function's last instruction.
  struct Case {
    const char* where;
    uint32_t pc;
    int depth;
  } cases[] = {
      {"at its entry", *isr.start, 0},
      {"after PUSH bits", *isr.start + 2, 1},
      {"in its body", body, 14},
      {"at the RETI", *isr.end, 0},
      {"before the last POP", *isr.end - 2, 1},
      {"before the first POP", *isr.end - 28, 14},
  };
  for (const auto& c : cases) {
    HandlerStack stack = HandlerStackAt(program, isr, c.pc);
    EXPECT_EQ(stack.depth, c.depth) << c.where;
  }
  HandlerStack inBody = HandlerStackAt(program, isr, body);
  EXPECT_EQ(inBody.saved[sfr::kAcc], 2);
  EXPECT_EQ(inBody.saved[0x07], 6); // R7 of bank 0
  EXPECT_EQ(inBody.saved[sfr::kPsw], 14);
  EXPECT_TRUE(HandlerStackAt(program, isr, *isr.end).saved.empty());
}

TEST(InterruptFrames, TheFrameBelowIsTheInterruptedCodeWithTheRegistersItHad) {
  Program program = Load("frames");
  const auto& isr = Named(program, "timer0_isr");
  const auto& main = Named(program, "main");
  // Interrupted in main's loop, R7 (main's round) 0x42 and PSW bank 0.
  const uint32_t interrupted = *main.end - 2; // the loop's jump back
  MadeUpState state(*program.Info().BodyStart(Named(program, "scale")), 0x20);
  const uint8_t slot = state.PushReturn(interrupted);
  for (int n = 0; n < 5; ++n) // bits, A, B, DPL, DPH
    state.Push(0);
  const uint8_t r7 = state.Push(0x42);
  for (int n = 6; n >= 0; --n)
    state.Push(0);
  state.Push(0); // PSW
  const uint8_t call = state.PushReturn(ReturnInto(program, "timer0_isr", "scale"));

  std::vector<StackFrame> frames = UnwindStack(program, state);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].function->name, "scale");
  EXPECT_EQ(frames[1].function, &isr);
  EXPECT_EQ(frames[1].returnSlot, call);
  EXPECT_EQ(frames[2].function, &main);
  EXPECT_EQ(frames[2].pc, interrupted);
  EXPECT_EQ(frames[2].returnSlot, slot);
  EXPECT_TRUE(frames[2].context.interrupted);
  EXPECT_EQ(frames[2].context.ScopePc(), interrupted); // its own line, not the one before
  EXPECT_EQ(frames[2].context.savedRegisters.at("r7"), r7);
  // The handler's caller frame knows nothing of registers its callee used.
  EXPECT_FALSE(frames[1].context.savedRegisters.count("r7"));
}

TEST(CallerFrames, SavedRegistersAreTheCallersUnlessTheCallsLineReusedThem) {
  struct Case {
    const char* program;
    const char* caller;
    const char* callee;
    std::vector<uint8_t> saved; // pushed before the call, in push order
    std::vector<std::string> known;
  } cases[] = {
      // keep(5): x (R7) and y (R6) live across mix(x, y), pushed as they are.
      {"frames", "keep", "mix", {0x07, 0x06}, {"r6", "r7"}},
      // middle's r (R5, R6) is dead at countdown(x, 1): its registers hold
      // r + add(x, 1), computed on that line, when they are pushed.
      {"calls", "middle", "countdown", {0x06, 0x05}, {}},
  };
  for (const auto& c : cases) {
    Program program = Load(c.program);
    const auto& callee = Named(program, c.callee);
    MadeUpState state(*callee.start, 0x30);
    std::map<uint8_t, uint8_t> slots;
    for (uint8_t direct : c.saved)
      slots[direct] = state.Push(static_cast<uint8_t>(0x50 + direct));
    if (std::string(c.callee) == "countdown")
      state.Push(1); // countdown's step, on the stack
    const uint8_t ret = state.PushReturn(ReturnInto(program, c.caller, c.callee));

    std::vector<StackFrame> frames = UnwindStack(program, state, 2);
    ASSERT_EQ(frames.size(), 2u) << c.program;
    EXPECT_EQ(frames[1].function->name, c.caller);
    EXPECT_EQ(frames[1].returnSlot, ret);
    std::vector<std::string> known;
    for (const auto& [name, place] : frames[1].context.savedRegisters) {
      known.push_back(name);
      EXPECT_EQ(place, slots[static_cast<uint8_t>(name[1] - '0')]) << c.caller << " " << name;
    }
    EXPECT_EQ(known, c.known) << c.caller;
  }
}

TEST(BankedCode, AddressesBetweenTheDriverAndTheDebugInformation) {
  Program program = Load("banked");
  ASSERT_TRUE(program.Banked());
  ASSERT_TRUE(program.BankedCall() && program.BankedReturn());
  struct Case {
    uint32_t code, debug;
  } cases[] = {
      {0x00086, 0x0086},   // the common area in page 0
      {0x10086, 0x0086},   // the common area, fetched from page 1
      {0x18002, 0x18002},  // page 1's window
      {0x0A000, 0x0A000},  // page 0's window
      {0xF018002, 0x18002} // the space tag above the page is no part of it
  };
  for (const auto& c : cases)
    EXPECT_EQ(program.DebugAddress(c.code), c.debug) << std::hex << c.code;
  EXPECT_EQ(program.CodeAddress(0x0086, 1), 0x10086u);
  EXPECT_EQ(program.CodeAddress(0x18002, 0), 0x18002u);
  // Page 1's common area reads as page 0's: the image holds it once.
  EXPECT_EQ(program.CodeByte(0x10000 + *program.BankedCall()),
            program.CodeByte(*program.BankedCall()));
}

TEST(BankedCode, ABankedFunctionsCallerIsFoundThroughTheTrampoline) {
  Program program = Load("banked");
  const auto& twice = Named(program, "Twice");
  const auto& main = Named(program, "main");
  ASSERT_GT(*twice.start, 0xFFFFu);
  const uint32_t back = ReturnInto(program, "main", "Twice");
  ASSERT_NE(back, 0u);
  for (uint8_t callerPage : {0, 1}) {
    // LCALL __sdcc_banked_call pushed the return address, the trampoline
    // the caller's page.
    MadeUpState state(*program.Info().BodyStart(twice), 0x10);
    state.Push(0x07); // main's i, saved around the call
    const uint8_t slot = state.PushReturn(back);
    state.Push(callerPage);
    std::vector<StackFrame> frames = UnwindStack(program, state);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].function, &twice);
    EXPECT_EQ(frames[0].context.pc, *program.Info().BodyStart(twice));
    EXPECT_EQ(frames[1].function, &main);
    EXPECT_EQ(frames[1].pc, static_cast<uint32_t>(callerPage) << 16 | back);
    EXPECT_EQ(frames[1].context.pc, back);
    EXPECT_EQ(frames[1].returnSlot, slot);
  }
}

} // namespace
} // namespace probexdap
