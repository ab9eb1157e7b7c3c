// The driver's run, stop, breakpoint and cache rules in process, against a
// target that a test can stop at any point of a request: the windows between
// two requests that an interactive host hits by chance are hit here on
// purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "AgdiHost.h"
#include "Breakpoints.h"
#include "Connection.h"
#include "DriverState.h"
#include "Execution.h"
#include "FakeTarget.h"
#include "LastErrorRequest.h"
#include "Memory.h"
#include "MessageBoxLog.h"
#include "Registers.h"
#include "TempDir.h"
#include "TextLines.h"
#include "platform/HostWindow.h"

namespace {

using testsupport::Lines;
using vantor::DriverState;
using vantor::State;

using drivertest::BreakpointList;
using drivertest::Target;
using LastError = drivertest::LastErrorRequest;

class DriverSession : public ::testing::Test {
protected:
  void SetUp() override {
    DriverState& s = State();
    window_ = platform::HostWindow::Create(
        "Vantor session host", [](uint32_t, uintptr_t, intptr_t) { return intptr_t{0}; });
    s.host.parentWindow = window_->Handle();
    s.link.request = &lastError_;
    s.link.debugPort = &target_;
    s.host.breakpointListHead = list_.Head();
    s.host.currentPcVariable = &currentPc_;
    s.config.Mcu.BpNum = 4;
    s.config.Mcu.CodeSize = 0x10000;
    s.link.versionPart4 = "01"; // stops are told by the PC
    s.link.lostConnection = false;
    s.link.lostReleased = false;
    s.run.targetRunning = false;
    s.run.stopRequested = false;
    s.registers.registerCacheValid = false;
    s.breakpoints.breakpointStack.clear();
    s.breakpoints.installDepth = 0;
    s.breakpoints.tooManyShown = false;
    vantor::PrepareAttributes(State().memory);
    // The host marks the spaces it shows, as at a start.
    vantor::SetAttributes(State().memory, 0xF0000000u, 0, 0x100, 7);
    vantor::SetAttributes(State().memory, 0x01000000u, 0, 0x10000, 7);
  }
  void TearDown() override {
    DriverState& s = State();
    vantor::FreeAllBlocks(State().memory);
    s.link.debugPort = nullptr;
    s.link.request = nullptr;
    s.host.breakpointListHead = nullptr;
    s.host.currentPcVariable = nullptr;
    s.host.parentWindow = nullptr;
    s.link.lostConnection = false;
    s.link.lostReleased = false;
    s.config.Mcu.CodeSize = 0;
  }

  uint32_t GoStep(uint32_t code, uint32_t count = 0, uint32_t address = 0) {
    uint32_t record = address;
    return vantor::GoStep(State(), code, count, &record);
  }
  // A run on a thread of its own, as the host's run thread.
  std::thread RunThread(uint32_t code, uint32_t address = 0) {
    return std::thread([this, code, address] { GoStep(code, 0, address); });
  }
  std::vector<std::string> Matching(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& entry : target_.Log())
      if (entry.rfind(prefix, 0) == 0)
        out.push_back(entry);
    return out;
  }
  uint32_t MemAcc(uint32_t code, uint32_t address, uint8_t* buffer, uint32_t length) {
    uint8_t record[8] = {};
    agdi::Write<uint32_t>(record, agdi::kMemAddressOffset, address);
    return vantor::MemAcc(State(), code, buffer, record, length);
  }
  uint8_t ReadByte(uint32_t address) {
    uint8_t b = 0xCC;
    MemAcc(agdi::kMemRead, address, &b, 1);
    return b;
  }
  void WriteByte(uint32_t address, uint8_t value) { MemAcc(agdi::kMemWrite, address, &value, 1); }
  static bool WaitFor(const std::function<bool()>& done, int milliseconds = 2000) {
    for (int i = 0; i < milliseconds / 5 && !done(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  }

  testsupport::TempDir dir_{"driver_session"};
  testsupport::MessageBoxLog boxes_{dir_.Path()};
  std::unique_ptr<platform::HostWindow> window_;
  LastError lastError_;
  Target target_;
  BreakpointList list_;
  uint32_t currentPc_ = 0;
};

// --- Stop requests ----------------------------------------------------------

// A stop that comes between the run's last look at the flag and its run
// command has halted a target that is not running yet: the run must not
// start after it. The stop is issued from inside the breakpoint push, which
// lies in that window, and is waited for there.
TEST_F(DriverSession, AStopWhileTheRunIsPreparedKeepsTheRunFromStarting) {
  struct Case {
    const char* name;
    uint32_t code;
  } cases[] = {{"run until an address", agdi::kGoUntil}, {"run to a breakpoint", agdi::kGoRun}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list_.Add(0xFF000300u);
    std::atomic<uint32_t> stopResult{99};
    bool stopped = false;
    target_.onSetBreakpoint = [&](uint32_t, uint32_t) {
      if (std::exchange(stopped, true))
        return;
      std::thread stop([&] { stopResult = GoStep(agdi::kGoStop); });
      stop.join();
    };
    target_.ClearLog();
    GoStep(c.code, 0, 0xFF000200u);
    EXPECT_EQ(stopResult, 1u);
    EXPECT_EQ(target_.Count("Run"), 0u) << "the run started after the stop";
    EXPECT_FALSE(target_.running);
    EXPECT_FALSE(State().run.targetRunning);
    EXPECT_FALSE(State().run.stopRequested) << "the stop must not outlive the run it stopped";
    EXPECT_TRUE(State().breakpoints.breakpointStack.empty());
    EXPECT_EQ(Matching("SetBreakpoint").size(), Matching("ClearBreakpoint").size());
    EXPECT_TRUE(boxes_.Take().empty());
    // The next run runs.
    target_.pc = 0x0300;
    target_.pcMovesWhileRunning = false;
    GoStep(agdi::kGoRun);
    EXPECT_EQ(target_.Count("Run"), 1u);
    target_.pcMovesWhileRunning = true;
    target_.running = false;
    list_ = BreakpointList();
    State().host.breakpointListHead = list_.Head();
  }
}

// The poll loop takes the stop lock again right after releasing it; a stop
// request waiting for it must get it at the next poll, not after many.
TEST_F(DriverSession, AStopActsAtTheNextPoll) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    target_.ClearLog();
    std::thread run = RunThread(agdi::kGoRun);
    ASSERT_TRUE(WaitFor([&] { return target_.Count("ReadPc") >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 13 * round));
    target_.Note("stop requested");
    EXPECT_EQ(GoStep(agdi::kGoStop), 1u);
    run.join();
    auto log = target_.Log();
    auto asked = std::find(log.begin(), log.end(), "stop requested");
    auto halt = std::find(asked, log.end(), "Halt");
    ASSERT_NE(halt, log.end());
    // At most the poll that was under way when the stop came.
    EXPECT_LE(std::count(asked, halt, "ReadPc"), 1) << "polls ran before the stop";
  }
}

// The stop request counts as an active call: the run thread that ends with a
// lost connection while the stop request still talks to the probe leaves the
// release to it.
TEST_F(DriverSession, TheConnectionIsReleasedOnlyAfterTheStopRequestEnds) {
  std::atomic<bool> runReturned{false};
  std::atomic<bool> releasedUnderTheStop{false};
  std::thread run([&] {
    GoStep(agdi::kGoStep, 1000);
    runReturned = true;
  });
  ASSERT_TRUE(WaitFor([&] { return target_.Count("Step") >= 1; }));
  target_.onHalt = [&] {
    // Unplugged inside the stop's halt: the run thread ends with the loss
    // (its last PC read fails) while the stop request is still here.
    target_.dead = true;
    WaitFor([&] { return runReturned.load(); });
    releasedUnderTheStop = State().link.lostReleased.load();
  };
  uint32_t stopResult = GoStep(agdi::kGoStop);
  run.join();
  EXPECT_TRUE(runReturned);
  EXPECT_FALSE(releasedUnderTheStop) << "released while the stop request was in its halt";
  EXPECT_EQ(stopResult, 0u);
  EXPECT_TRUE(State().link.lostReleased) << "the last one out releases";
  // Each thread reports the request that failed it.
  EXPECT_FALSE(boxes_.Take().empty());
}

// --- Breakpoints ------------------------------------------------------------

// The host deletes, disables and adds breakpoints while the target runs; the
// run removes exactly what it installed, and the next run installs the list
// as it is then.
TEST_F(DriverSession, ARunRemovesTheBreakpointsItInstalledWhateverTheHostChanged) {
  void* a = list_.Add(0xFF000300u);
  void* b = list_.Add(0xFF000400u);
  target_.pcMovesWhileRunning = false;
  target_.pc = 0x0100;
  bool edited = false;
  target_.onRun = [&] {
    if (std::exchange(edited, true))
      return;
    list_.Remove(b);
    list_.Enable(a, false);
    list_.Add(0xFF000500u);
    target_.pc = 0x0300; // the CPU reaches the first one
  };
  GoStep(agdi::kGoRun);
  EXPECT_EQ(Matching("SetBreakpoint"),
            (std::vector<std::string>{"SetBreakpoint 0x300 1", "SetBreakpoint 0x400 2"}));
  EXPECT_EQ(Matching("ClearBreakpoint"),
            (std::vector<std::string>{"ClearBreakpoint 0x400 2", "ClearBreakpoint 0x300 1"}));
  EXPECT_TRUE(State().breakpoints.breakpointStack.empty());

  // Four more: with the old two gone, five pushes would be too many; these
  // four fit the chip.
  target_.ClearLog();
  list_.Add(0xFF000600u);
  list_.Add(0xFF000700u);
  list_.Add(0xFF000800u);
  target_.pc = 0x0500;
  GoStep(agdi::kGoRun);
  EXPECT_EQ(Matching("SetBreakpoint"),
            (std::vector<std::string>{"SetBreakpoint 0x500 1", "SetBreakpoint 0x600 2",
                                      "SetBreakpoint 0x700 3", "SetBreakpoint 0x800 4"}));
  EXPECT_EQ(Matching("ClearBreakpoint").size(), 4u);
  EXPECT_TRUE(boxes_.Take().empty()) << "no too-many message for breakpoints that are gone";
}

// On banked code memory the stack holds page << 16 | address; the PC the
// probe reports is 16 bits and the page comes from the code bank register.
TEST_F(DriverSession, BankedBreakpointsAreMatchedWithThePageTheCpuRunsIn) {
  State().config.Mcu.CodeSize = 0x20000;
  target_.pcMovesWhileRunning = false;
  struct Case {
    const char* name;
    uint32_t breakpoint;
    uint8_t bank;
    bool stops;
  } cases[] = {
      {"bank 1 breakpoint, CPU in bank 1", 0xFF010234u, 1, true},
      {"bank 0 breakpoint, CPU in bank 1", 0xFF000234u, 1, false},
      {"bank 1 breakpoint, CPU in bank 0", 0xFF010234u, 0, false},
      {"bank 0 breakpoint, CPU in bank 0", 0xFF000234u, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list_ = BreakpointList();
    State().host.breakpointListHead = list_.Head();
    list_.Add(c.breakpoint);
    target_.pc = 0x0234;
    target_.Sfr(0xB1) = c.bank;
    target_.ClearLog();
    std::thread run = RunThread(agdi::kGoRun);
    bool polled = WaitFor([&] { return target_.Count("ReadPc") >= 1; });
    bool ended = WaitFor([&] { return !State().run.targetRunning; }, 400);
    if (!ended)
      GoStep(agdi::kGoStop);
    run.join();
    EXPECT_TRUE(polled);
    EXPECT_EQ(ended, c.stops);
    EXPECT_EQ(
        Matching("SetBreakpoint"),
        (std::vector<std::string>{"SetBreakpoint " + Target::Hex(c.breakpoint & 0xFFFFFF) + " 1"}));
    // The host is told the banked address.
    EXPECT_EQ(currentPc_, 0xFF000234u | uint32_t{c.bank} << 16);
    target_.running = false;
  }
}

// --- Caches -----------------------------------------------------------------

// What a register write changes shows in the memory window, and what a memory
// write changes shows in the register window; a target reset leaves neither
// cache holding old values.
TEST_F(DriverSession, RegisterAndMemoryViewsAgreeAfterEveryWrite) {
  target_.Sfr(0xD0) = 0x08; // bank 1: R5 is DATA 0x0D
  // Both caches filled: the DATA byte by a write, the registers by a write-all.
  WriteByte(0xF000000Du, 0x11);
  ASSERT_EQ(vantor::AllReg(State(), agdi::kAllRegRead), 0u);
  ASSERT_EQ(vantor::AllReg(State(), agdi::kAllRegWrite), 0u);
  ASSERT_TRUE(State().registers.registerCacheValid);

  uint8_t r5 = 0x22;
  ASSERT_EQ(vantor::RegAcc(State(), agdi::kRegWrite, 5, &r5), 0u);
  EXPECT_EQ(target_.ram[0x0D], 0x22);
  EXPECT_EQ(ReadByte(0xF000000Du), 0x22) << "the memory window shows the register's old byte";

  struct SfrCase {
    uint32_t address;
    uint8_t value;
    uint32_t reg; // AG_RegAcc number, or the field read from the cache
  } sfrs[] = {{0xF00000E0u, 0x5A, agdi::kRegAcc}, {0xF0000082u, 0x34, agdi::kRegDptr}};
  for (const SfrCase& c : sfrs) {
    SCOPED_TRACE(c.address);
    vantor::AllReg(State(), agdi::kAllRegWrite); // the register cache is true and valid
    WriteByte(c.address, c.value);
    uint32_t value = 0;
    vantor::RegAcc(State(), agdi::kRegRead, c.reg, &value);
    EXPECT_EQ(value & 0xFF, c.value) << "the register window shows the old value";
  }
  for (uint32_t sfr : {0x81u, 0xD0u, 0xF0u, 0x83u}) {
    vantor::AllReg(State(), agdi::kAllRegWrite);
    WriteByte(0xF0000000u | sfr, 0x01);
    EXPECT_FALSE(State().registers.registerCacheValid) << std::hex << sfr;
  }

  // A target reset clears RAM and SFRs behind both caches.
  WriteByte(0xF0000030u, 0x77);
  vantor::AllReg(State(), agdi::kAllRegWrite);
  vantor::ResetConnectionTarget(State());
  EXPECT_EQ(ReadByte(0xF0000030u), 0x00);
  uint32_t acc = 0;
  ASSERT_EQ(vantor::RegAcc(State(), agdi::kRegRead, agdi::kRegAcc, &acc), 0u);
  EXPECT_FALSE(State().registers.registerCacheValid);
  EXPECT_EQ(State().registers.registerCache.sp, 0x07);
}

TEST_F(DriverSession, ADataReadAcrossOffset0x80ReadsTheTarget) {
  for (uint32_t i = 0; i < 0x20; ++i)
    target_.ram[0x70 + i] = static_cast<uint8_t>(0xA0 + i);
  // DATA 0x70-0x7F and the SFRs at 0x80-0x8F cached by writes.
  vantor::SetAttributes(State().memory, 0xF0000080u, 0x80, 0x80, 7);
  std::vector<uint8_t> low(target_.ram + 0x70, target_.ram + 0x80);
  MemAcc(agdi::kMemWrite, 0xF0000070u, low.data(), 16);
  std::vector<uint8_t> sfrs(16, 0x55);
  MemAcc(agdi::kMemWrite, 0xF0000080u, sfrs.data(), 16);
  target_.ClearLog();
  std::vector<uint8_t> read(32, 0xCC);
  MemAcc(agdi::kMemRead, 0xF0000070u, read.data(), 32);
  EXPECT_EQ(read, std::vector<uint8_t>(target_.ram + 0x70, target_.ram + 0x90));
  EXPECT_EQ(Matching("ReadData"), std::vector<std::string>{"ReadData 0x70 32"});
  // Wholly below 0x80 the cache still serves.
  target_.ClearLog();
  MemAcc(agdi::kMemRead, 0xF0000070u, read.data(), 16);
  EXPECT_TRUE(Matching("Read").empty());
}

TEST_F(DriverSession, AWriteWithoutABufferSendsNothing) {
  for (uint32_t space : {0x01000000u, 0xF0000000u, 0xF3000000u, 0xFF000000u}) {
    SCOPED_TRACE(space);
    target_.writeSources.clear();
    uint8_t record[8] = {};
    agdi::Write<uint32_t>(record, agdi::kMemAddressOffset, space);
    EXPECT_EQ(vantor::MemAcc(State(), agdi::kMemWrite, nullptr, record, 600), 5u);
    EXPECT_EQ(agdi::Read<uint32_t>(record, agdi::kMemResultOffset), 600u);
    EXPECT_TRUE(target_.writeSources.empty());
    EXPECT_FALSE(State().link.lostConnection);
  }
}

// A probe that is gone fails every request of a register write; the user is
// told once.
TEST_F(DriverSession, AFailedRegisterWriteShowsOneBox) {
  struct Case {
    const char* name;
    uint32_t number;
  } cases[] = {{"R5", 5}, {"ACC", agdi::kRegAcc}, {"DPTR", agdi::kRegDptr}, {"PC", agdi::kRegPc}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State().link.lostConnection = false;
    State().link.lostReleased = false;
    State().link.debugPort = &target_;
    State().link.request = &lastError_;
    State().registers.registerCacheValid = false;
    target_.dead = true;
    boxes_.Take();
    uint32_t value = 0x12;
    vantor::RegAcc(State(), agdi::kRegWrite, c.number, &value);
    EXPECT_EQ(boxes_.Take(), Lines{"ERROR\tParameter is invaild! Or Target mcu is lost.\\n"});
    target_.dead = false;
  }
}

} // namespace
