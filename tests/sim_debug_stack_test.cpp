// Debug mode of the virtual probe through the real transport: the staged
// Hidwire and Packwright talk to a running probexsim whose chip executes the
// program downloaded into it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "LLDevice.h"
#include "ProbeProtocol.h"
#include "Request.h"
#include "StagePaths.h"
#include "StagedLink.h"
#include "VirtualProbe.h"
#include "platform/Module.h"

namespace {

using namespace std::chrono_literals;
using testsupport::VirtualProbe;

// Every debug command in these tests goes to this group.
constexpr uint8_t kDbg = probe::kGroupDebug;
constexpr uint32_t kDebugIdM1 = 0x4B590101; // KYRAM1's DebugID

// MOV SP,#0x30; loop: INC A; INC 0x40; MOV 0x41,A; MOV DPTR,#0x0010;
// MOVX @DPTR,A; SJMP loop
const std::vector<uint8_t> kProgram = {0x75, 0x81, 0x30, 0x04, 0x05, 0x40, 0xF5,
                                       0x41, 0x90, 0x00, 0x10, 0xF0, 0x80, 0xF5};

// A StagedLink with the debug helpers these tests need. Ask and the four-argument ReadStream come
// from StagedLink.
class Stack : public testsupport::StagedLink {
public:
  // Reads length bytes, starting at address, from the memory that the command code selects.
  std::vector<uint8_t> Read(uint8_t code, uint32_t address, uint32_t length) {
    return ReadStream(kDbg, code, address, length);
  }
  // Packs the address, the number, then a zero word, each least significant byte first. Address
  // 0x000B with number 1 gives {0x0B,0,0,0, 1,0,0,0, 0,0,0,0}.
  bool Breakpoint(uint8_t code, uint32_t address, uint32_t number) {
    uint8_t arg[12] = {uint8_t(address),
                       uint8_t(address >> 8),
                       uint8_t(address >> 16),
                       uint8_t(address >> 24),
                       uint8_t(number),
                       uint8_t(number >> 8),
                       uint8_t(number >> 16),
                       uint8_t(number >> 24),
                       0,
                       0,
                       0,
                       0};
    return req->WriteCmd_bytes(kDbg, code, arg, 12);
  }
  // Two reply bytes, the first one high: {0x00, 0x0B} gives 0x000B. A short reply gives 0xFFFF.
  uint16_t Pc() {
    auto b = Ask(kDbg, probe::debugcmd::kReadPc, 2);
    return b.size() == 2 ? uint16_t(b[0] << 8 | b[1]) : 0xFFFF;
  }
  // As the debug port runs: the PC just read, its bytes swapped.
  bool RunFromPc() {
    auto b = Ask(kDbg, probe::debugcmd::kReadPc, 2);
    // Here the first byte becomes the low one, the reverse of Pc(). {0x00, 0x0B} becomes 0x0B00,
    // and the run command receives that word.
    uint16_t word = uint16_t(b[0] | b[1] << 8);
    return b.size() == 2 && req->WriteCmd_statcode(kDbg, probe::debugcmd::kRun, &word);
  }
  bool Stopped() {
    auto s = Ask(kDbg, probe::debugcmd::kRunStatus, 7);
    // The chip counts as stopped when any of the first four of the seven status bytes is non-zero.
    // A short reply counts as running.
    return s.size() == 7 && (s[0] || s[1] || s[2] || s[3]);
  }
  bool WaitStopped() {
    // Polls every 10 ms, 200 times, so it gives up after about 2 s.
    for (int i = 0; i < 200; ++i) {
      if (Stopped())
        return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  bool Download(const std::vector<uint8_t>& code) {
    const auto& t = probe::kCodeArea;
    // Enter, erase, write begin, stream and end, then leave. && stops at the first refused request
    // and returns false.
    return req->WriteCmd(t.progGroup, probe::progcmd::kEnter) &&
           req->WriteCmd(t.progGroup, t.eraseAll) && req->WriteCmd(t.progGroup, t.writeBegin) &&
           req->WriteStream(t.progGroup, t.writeData, code.data(), 0, uint32_t(code.size())) &&
           req->WriteCmd(t.progGroup, t.writeEnd) &&
           req->WriteCmd(t.progGroup, probe::progcmd::kLeave);
  }
};

// KYRAM1 options plus any extra probe arguments, such as faults or --uart.
VirtualProbe::Options Model(std::vector<std::string> extra = {}) {
  VirtualProbe::Options o;
  o.mcu = "KYRAM1";
  o.extraArgs = std::move(extra);
  return o;
}

TEST(DebugStack, BreakpointRunStepAndMemoriesOfTheDownloadedProgram) {
  VirtualProbe probe(Model());
  ASSERT_TRUE(probe.Started());
  Stack s;
  ASSERT_TRUE(s.Ready());
  ASSERT_TRUE(s.dev->OpenLLDevice(kProbexVendorId, kProbexProductId));
  ASSERT_TRUE(s.Download(kProgram));

  using namespace probe::debugcmd;
  ASSERT_TRUE(s.req->WriteCmd(kDbg, kEnter));
  // The identifier bytes are KYRAM1's DebugID, most significant byte first.
  EXPECT_EQ(s.Ask(kDbg, kReadChipId, 4), (std::vector<uint8_t>{0x4B, 0x59, 0x01, 0x01}));
  EXPECT_EQ(s.Ask(kDbg, kLockState, 4)[0], 0);
  EXPECT_TRUE(s.Stopped()); // held at reset
  EXPECT_EQ(s.Pc(), 0x0000);

  // MOVX sits at 0x000B after MOV SP (3 bytes), INC A, INC 0x40 (2), MOV 0x41,A (2) and MOV DPTR
  // (3).
  ASSERT_TRUE(s.Breakpoint(kSetBreakpoint, 0x000B, 1)); // MOVX @DPTR,A
  ASSERT_TRUE(s.RunFromPc());
  ASSERT_TRUE(s.WaitStopped());
  EXPECT_EQ(s.Pc(), 0x000B); // stopped before the breakpoint's instruction
  EXPECT_EQ(s.Ask(kDbg, kRunStatus, 7), (std::vector<uint8_t>{1, 1, 1, 1, 3, 1, 0}));
  // One pass of the loop has run before the stop: ACC is 1, SP is 0x30 from the first instruction
  // and DPL is 0x10. Each SFR sits at its address minus 0x80.
  auto sfr = s.Read(kReadSfr, 0x80, 0x80);
  ASSERT_EQ(sfr.size(), 0x80u);
  EXPECT_EQ(sfr[0xE0 - 0x80], 1);    // ACC
  EXPECT_EQ(sfr[0x81 - 0x80], 0x30); // SP
  EXPECT_EQ(sfr[0x82 - 0x80], 0x10); // DPL
  auto idata = s.Read(kReadIdata, 0, 256);
  ASSERT_EQ(idata.size(), 256u);
  EXPECT_EQ(idata[0x40], 1);
  EXPECT_EQ(idata[0x41], 1);
  EXPECT_EQ(s.Read(kReadXdata, 0x10, 1), std::vector<uint8_t>{0}); // not yet written

  // One step runs the MOVX, writing ACC (1) to XDATA 0x10, and leaves the PC at the SJMP at
  // 0x000C.
  ASSERT_TRUE(s.req->WriteCmd(kDbg, kStep));
  EXPECT_EQ(s.Pc(), 0x000C);
  EXPECT_EQ(s.Read(kReadXdata, 0x10, 1), std::vector<uint8_t>{1});

  std::vector<uint8_t> pattern(100);
  for (size_t i = 0; i < pattern.size(); ++i)
    pattern[i] = uint8_t(i * 7 + 3);
  // The fourth argument is the start address in the target memory, here XDATA 0x80 and then DATA
  // 0x07, as the read-backs confirm.
  ASSERT_TRUE(s.req->WriteStream(kDbg, kWriteXdata, pattern.data(), 0x80, 100));
  EXPECT_EQ(s.Read(kReadXdata, 0x80, 100), pattern);
  uint8_t r7 = 0x5A;
  ASSERT_TRUE(s.req->WriteStream(kDbg, kWriteData, &r7, 0x07, 1));
  EXPECT_EQ(s.Read(kReadData, 0x07, 1), std::vector<uint8_t>{0x5A});

  // Around the loop once more: the next hit finds ACC incremented.
  ASSERT_TRUE(s.RunFromPc());
  ASSERT_TRUE(s.WaitStopped());
  EXPECT_EQ(s.Pc(), 0x000B);
  // The SJMP at 0x000C has offset 0xF5, which is -11 from 0x000E, so it jumps to 0x0003. INC A
  // runs again and ACC becomes 2.
  EXPECT_EQ(s.Read(kReadSfr, 0xE0, 1), std::vector<uint8_t>{2});

  // Without the breakpoint the program runs until halted.
  ASSERT_TRUE(s.Breakpoint(kClearBreakpoint, 0x000B, 1));
  ASSERT_TRUE(s.RunFromPc());
  // After 30 ms of free running the status must still show running, and memory reads are still
  // answered.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(s.Stopped());
  EXPECT_EQ(s.Read(kReadIdata, 0x40, 1).size(), 1u); // answered while running
  ASSERT_TRUE(s.req->WriteCmd(kDbg, kHalt));
  EXPECT_TRUE(s.Stopped());

  // 0x0003 is the loop's INC A. The reset then puts the PC at 0 and SP back to 0x07, the 8051
  // reset value, undoing the program's MOV SP.
  uint16_t target = 0x0003;
  ASSERT_TRUE(s.req->WriteCmd_statcode(kDbg, kSetPc, &target));
  EXPECT_EQ(s.Pc(), 0x0003);
  ASSERT_TRUE(s.req->WriteCmd(kDbg, kReset));
  EXPECT_EQ(s.Pc(), 0x0000);
  EXPECT_EQ(s.Read(kReadSfr, 0x81, 1), std::vector<uint8_t>{0x07});

  // Each debug session here ends with the programming group's leave command.
  ASSERT_TRUE(s.req->WriteCmd(probe::kGroupProgram, probe::progcmd::kLeave));
  s.dev->CloseLLDevice();
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

// The breakpoint data is address, number and a zero word; anything else in
// that word is a host fault that strict mode reports.
TEST(DebugStack, BreakpointDataWithoutItsZeroWordIsRecorded) {
  VirtualProbe probe(Model());
  ASSERT_TRUE(probe.Started());
  Stack s;
  ASSERT_TRUE(s.Ready());
  ASSERT_TRUE(s.dev->OpenLLDevice(kProbexVendorId, kProbexProductId));
  using namespace probe::debugcmd;
  ASSERT_TRUE(s.req->WriteCmd(kDbg, kEnter));
  // Address 0x0B and number 1 as before, but the third word is 1 instead of 0.
  uint8_t arg[12] = {0x0B, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  ASSERT_TRUE(s.req->WriteCmd_bytes(kDbg, kSetBreakpoint, arg, 12));
  ASSERT_TRUE(s.req->WriteCmd(probe::kGroupProgram, probe::progcmd::kLeave));
  s.dev->CloseLLDevice();
  // Stop returns 3 here, where tests with no recorded fault expect 0, and the log names the bad
  // word.
  EXPECT_EQ(probe.Stop(), 3) << probe.Log();
  EXPECT_NE(probe.Log().find("third word is 0x1, not 0"), std::string::npos) << probe.Log();
}

TEST(DebugStack, SerialOutputOfTheRunningProgramReachesTheUartFile) {
  const std::string dir = testsupport::MakeTempDir("uart");
  const std::string uart = testsupport::Join(dir, "uart.txt");
  VirtualProbe probe(Model({"--uart", uart}));
  ASSERT_TRUE(probe.Started());
  Stack s;
  ASSERT_TRUE(s.Ready());
  ASSERT_TRUE(s.dev->OpenLLDevice(kProbexVendorId, kProbexProductId));
  // MOV SCON,#0x40; MOV SBUF,#'O'; SJMP $
  ASSERT_TRUE(s.Download({0x75, 0x98, 0x40, 0x75, 0x99, 'O', 0x80, 0xFE}));
  using namespace probe::debugcmd;
  ASSERT_TRUE(s.req->WriteCmd(kDbg, kEnter));
  ASSERT_TRUE(s.Breakpoint(kSetBreakpoint, 0x0006, 1));
  ASSERT_TRUE(s.RunFromPc());
  ASSERT_TRUE(s.WaitStopped());
  EXPECT_EQ(s.Pc(), 0x0006);
  EXPECT_EQ(testsupport::ReadFile(uart), "O");
  ASSERT_TRUE(s.req->WriteCmd(probe::kGroupProgram, probe::progcmd::kLeave));
  s.dev->CloseLLDevice();
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

TEST(DebugStack, ForeignChipAnswersItsOwnIdentifier) {
  VirtualProbe probe(Model({"--fault", "id=12345678"}));
  ASSERT_TRUE(probe.Started());
  Stack s;
  ASSERT_TRUE(s.Ready());
  ASSERT_TRUE(s.dev->OpenLLDevice(kProbexVendorId, kProbexProductId));
  ASSERT_TRUE(s.req->WriteCmd(kDbg, probe::debugcmd::kEnter));
  auto id = s.Ask(kDbg, probe::debugcmd::kReadChipId, 4);
  ASSERT_EQ(id.size(), 4u);
  // The value is assembled most significant byte first, as in the identifier check of the first
  // test.
  uint32_t value = uint32_t(id[0]) << 24 | id[1] << 16 | id[2] << 8 | id[3];
  EXPECT_EQ(value, 0x12345678u);
  EXPECT_NE(value, kDebugIdM1); // the debug port refuses it
  ASSERT_TRUE(s.req->WriteCmd(probe::kGroupProgram, probe::progcmd::kLeave));
  s.dev->CloseLLDevice();
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

TEST(DebugStack, ProtectedChipReportsItsLockAndRefusesToRun) {
  VirtualProbe probe(Model({"--locked"}));
  ASSERT_TRUE(probe.Started());
  Stack s;
  ASSERT_TRUE(s.Ready());
  ASSERT_TRUE(s.dev->OpenLLDevice(kProbexVendorId, kProbexProductId));
  using namespace probe::debugcmd;
  ASSERT_TRUE(s.req->WriteCmd(kDbg, kEnter));
  // The lock state's first byte is non-zero: the --locked chip reports protection.
  EXPECT_NE(s.Ask(kDbg, kLockState, 4)[0], 0);
  // A host that goes on anyway gets refusals and nothing of the chip.
  uint16_t pc = 0;
  // The transport accepts the run request itself. The refusal shows in the zeroed IDATA read and
  // in the probe's exit code.
  ASSERT_TRUE(s.req->WriteCmd_statcode(kDbg, kRun, &pc));
  EXPECT_EQ(s.Read(kReadIdata, 0, 16), std::vector<uint8_t>(16, 0));
  ASSERT_TRUE(s.req->WriteCmd(probe::kGroupProgram, probe::progcmd::kLeave));
  s.dev->CloseLLDevice();
  EXPECT_EQ(probe.Stop(), 3) << "strict mode records the refused commands";
}

} // namespace
