// The core under debugger control: run on its own thread, breakpoints,
// halt, step, stop status and the modelled clock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "mcs51/DebugTarget.h"

namespace {

using namespace std::chrono_literals;

// 0x00: INC A; INC 0x30; SJMP 0x00 (an endless loop counting in A and 0x30)
class DebugTargetTest : public testing::Test {
protected:
  void SetUp() override {
    code_.assign(0x1000, 0x00);
    const uint8_t loop[] = {0x04, 0x05, 0x30, 0x80, 0xFB};
    std::copy(std::begin(loop), std::end(loop), code_.begin());
    xdata_.assign(256, 0);
    target_.Attach(code_.data(), static_cast<uint32_t>(code_.size()), xdata_.data(),
                   static_cast<uint32_t>(xdata_.size()), 5);
    target_.EnterDebug();
  }
  bool WaitStopped(std::chrono::milliseconds limit = 2000ms) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      auto s = target_.StopStatus();
      if (s[0] || s[1] || s[2] || s[3])
        return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  std::vector<uint8_t> code_, xdata_;
  mcs51::DebugTarget target_;
};

TEST_F(DebugTargetTest, EnterHoldsTheCpuAtResetAndReportsStopped) {
  auto s = target_.StopStatus();
  EXPECT_EQ(s, (std::array<uint8_t, 7>{1, 1, 1, 1, uint8_t(mcs51::StopCause::Reset), 0xFF, 0}));
  EXPECT_EQ(target_.Pc(), 0);
  EXPECT_EQ(target_.WithCpu([](mcs51::Cpu& c) { return c.Sp(); }), 0x07);
}

TEST_F(DebugTargetTest, BreakpointStopsBeforeItsInstructionAndRunFromItGoesOn) {
  ASSERT_TRUE(target_.SetBreakpoint(0x0003, 2));
  target_.Run(0x0000);
  ASSERT_TRUE(WaitStopped());
  auto s = target_.StopStatus();
  EXPECT_EQ(s[4], static_cast<uint8_t>(mcs51::StopCause::Breakpoint));
  EXPECT_EQ(s[5], 2);
  EXPECT_EQ(target_.Pc(), 0x0003);
  EXPECT_EQ(target_.WithCpu([](mcs51::Cpu& c) { return c.ReadIdata(0x30); }), 1);
  target_.Run(target_.Pc()); // starts on the breakpoint: one more round of the loop
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(target_.Pc(), 0x0003);
  EXPECT_EQ(target_.WithCpu([](mcs51::Cpu& c) { return c.ReadIdata(0x30); }), 2);
}

TEST_F(DebugTargetTest, HaltStopsAFreeRunBetweenInstructionsAndStatusIsZeroWhileRunning) {
  target_.Run(0x0000);
  std::this_thread::sleep_for(20ms);
  auto running = target_.StopStatus();
  EXPECT_EQ(running[0] | running[1] | running[2] | running[3], 0);
  EXPECT_TRUE(target_.Running());
  // Memory reads are answered while the program runs, and see it move on (the
  // counter wraps and the CPU thread may wait for a busy machine, so look a
  // few times).
  auto counter = [this] {
    return target_.WithCpu([](mcs51::Cpu& c) { return c.ReadIdata(0x30); });
  };
  uint8_t a1 = counter();
  bool moved = false;
  for (int i = 0; i < 1000 && !moved; ++i) {
    std::this_thread::sleep_for(1ms);
    moved = counter() != a1;
  }
  EXPECT_TRUE(moved);
  target_.Halt();
  EXPECT_FALSE(target_.Running());
  auto s = target_.StopStatus();
  EXPECT_EQ(s[4], static_cast<uint8_t>(mcs51::StopCause::Halt));
  uint16_t pc = target_.Pc();
  EXPECT_TRUE(pc == 0 || pc == 1 || pc == 3) << pc;
}

TEST_F(DebugTargetTest, StepExecutesOneInstructionEvenOnABreakpoint) {
  ASSERT_TRUE(target_.SetBreakpoint(0x0000, 1));
  target_.Step();
  EXPECT_EQ(target_.Pc(), 0x0001);
  target_.Step();
  EXPECT_EQ(target_.Pc(), 0x0003);
  target_.Step();
  EXPECT_EQ(target_.Pc(), 0x0000);
  EXPECT_EQ(target_.StopStatus()[4], static_cast<uint8_t>(mcs51::StopCause::Step));
}

TEST_F(DebugTargetTest, ClearedBreakpointNoLongerStopsAndNumbersAreBounded) {
  EXPECT_TRUE(target_.SetBreakpoint(0x0003, 4));
  EXPECT_FALSE(target_.SetBreakpoint(0x0003, 5));
  EXPECT_FALSE(target_.SetBreakpoint(0x10000, 1));
  EXPECT_TRUE(target_.ClearBreakpoint(0x0003, 4));
  target_.Run(0);
  EXPECT_FALSE(WaitStopped(50ms));
  target_.Halt();
}

TEST_F(DebugTargetTest, ModelledClockPacesTheRun) {
  target_.SetClock(1.2e6); // 100000 machine cycles a second
  target_.Run(0);
  std::this_thread::sleep_for(200ms);
  target_.Halt();
  uint64_t cycles = target_.WithCpu([](mcs51::Cpu& c) { return c.Cycles(); });
  EXPECT_GT(cycles, 1000u);  // it ran, even on a busy machine
  EXPECT_LT(cycles, 40000u); // far below full speed
}

TEST_F(DebugTargetTest, ResetAndRunStartsFromResetWithoutBreakpoints) {
  ASSERT_TRUE(target_.SetBreakpoint(0x0003, 1));
  target_.SetPc(0x0003);
  target_.ResetAndRun();
  EXPECT_FALSE(WaitStopped(50ms)) << "the breakpoint is gone";
  EXPECT_TRUE(target_.Running());
  target_.Halt();
  EXPECT_GT(target_.WithCpu([](mcs51::Cpu& c) { return c.Steps(); }), 3u);
}

// A program parked in SJMP $ with nothing that could interrupt it costs no
// host time: the run thread sleeps instead of executing the jump.
TEST_F(DebugTargetTest, ProgramThatOnlyAnInterruptCouldWakeLetsTheRunThreadSleep) {
  code_[0] = 0x80, code_[1] = 0xFE; // SJMP $
  code_[0x0B] = 0x04;               // the timer 0 handler: INC A ...
  target_.Run(0);
  auto cycles = [this] { return target_.WithCpu([](mcs51::Cpu& c) { return c.Cycles(); }); };
  uint64_t parked = 0;
  for (int i = 0; i < 200 && parked == 0; ++i) {
    std::this_thread::sleep_for(5ms);
    uint64_t a = cycles();
    std::this_thread::sleep_for(20ms);
    if (cycles() == a)
      parked = a;
  }
  EXPECT_NE(parked, 0u) << "the core kept executing";
  EXPECT_TRUE(target_.Running());
  // A debugger that enables the timer 0 interrupt wakes it: the handler
  // runs and stops on its breakpoint.
  ASSERT_TRUE(target_.SetBreakpoint(0x000B, 1));
  target_.WithCpu([](mcs51::Cpu& c) {
    c.WriteSfr(0x89, 0x02); // timer 0 mode 2
    c.WriteSfr(0xA8, 0x82); // EA, ET0
    c.WriteSfr(0x88, 0x10); // TR0
  });
  ASSERT_TRUE(WaitStopped());
  EXPECT_EQ(target_.Pc(), 0x000B);
}

TEST(DebugTargetBanks, BreakpointsExistInEveryBankOfTheCodeMemory) {
  std::vector<uint8_t> code(0x20000, 0x00), xdata(16);
  mcs51::DebugTarget target;
  target.Attach(code.data(), 0x20000, xdata.data(), 16, 5);
  EXPECT_TRUE(target.SetBreakpoint(0x1FFFF, 1));
  EXPECT_FALSE(target.SetBreakpoint(0x20000, 1));
  target.Attach(code.data(), 0x10000, xdata.data(), 16, 5);
  EXPECT_FALSE(target.SetBreakpoint(0x10000, 1));
}

} // namespace
