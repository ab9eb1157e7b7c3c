// The virtual probe's chip as a program sees it, through the staged Hidwire
// and Packwright: reset-and-run, memory windows past the XRAM, stream lengths
// the probe must not trust.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "LLDevice.h"
#include "ProbeProtocol.h"
#include "Request.h"
#include "StagePaths.h"
#include "StagedLink.h"
#include "VirtualProbe.h"

namespace {

using namespace std::chrono_literals;
using testsupport::VirtualProbe;

constexpr uint8_t kDbg = probe::kGroupDebug;

class Stack : public testsupport::StagedLink {
public:
  std::vector<uint8_t> Read(uint8_t code, uint32_t address, uint32_t length) {
    return ReadStream(kDbg, code, address, length);
  }
  bool Download(const std::vector<uint8_t>& code) {
    const auto& t = probe::kCodeArea;
    return req->WriteCmd(t.progGroup, probe::progcmd::kEnter) &&
           req->WriteCmd(t.progGroup, t.eraseAll) && req->WriteCmd(t.progGroup, t.writeBegin) &&
           req->WriteStream(t.progGroup, t.writeData, code.data(), 0, uint32_t(code.size())) &&
           req->WriteCmd(t.progGroup, t.writeEnd) &&
           req->WriteCmd(t.progGroup, probe::progcmd::kLeave);
  }
};

VirtualProbe::Options Model(const std::string& mcu, std::vector<std::string> extra = {}) {
  VirtualProbe::Options o;
  o.mcu = mcu;
  o.extraArgs = std::move(extra);
  return o;
}

bool WaitForText(const std::string& path, const std::string& text) {
  for (int i = 0; i < 500; ++i) {
    if (testsupport::ReadFile(path) == text)
      return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

#define START(probe, s)                                                                            \
  ASSERT_TRUE(probe.Started()) << probe.Log();                                                     \
  Stack s;                                                                                         \
  ASSERT_TRUE(s.Ready());                                                                          \
  ASSERT_TRUE(s.Open()) << "device error " << s.dev->GetlastError()

// After a download with "Reset and Run" the program runs as on a chip: its
// serial output appears, and debug mode entered later finds what it did.
TEST(SimRun, ResetAndRunRunsTheDownloadedProgram) {
  const std::string dir = testsupport::MakeTempDir("resetrun");
  const std::string uart = testsupport::Join(dir, "uart.txt");
  VirtualProbe probe(Model("KYRAM1", {"--uart", uart, "--cpu-hz", "12000000"}));
  START(probe, s);
  const std::vector<uint8_t> program = {0x75, 0x98, 0x40, // MOV SCON,#40h
                                        0x90, 0x00, 0x10, // MOV DPTR,#0010h
                                        0x74, 0x5A,       // MOV A,#5Ah
                                        0xF0,             // MOVX @DPTR,A
                                        0x75, 0x40, 0x77, // MOV 40h,#77h
                                        0x75, 0x99, 'R',  // MOV SBUF,#'R'
                                        0x75, 0x99, 'n',  // MOV SBUF,#'n'
                                        0x80, 0xFE};      // SJMP $
  ASSERT_TRUE(s.Download(program));
  EXPECT_EQ(testsupport::ReadFile(uart), "") << "nothing runs before the reset";
  ASSERT_TRUE(s.req->WriteCmd(probe::kGroupProbe, probe::probecmd::kResetAndRun));
  EXPECT_TRUE(WaitForText(uart, "Rn")) << testsupport::ReadFile(uart);

  using namespace probe::debugcmd;
  ASSERT_TRUE(s.req->WriteCmd(kDbg, kEnter));
  EXPECT_EQ(s.Ask(kDbg, kReadPc, 2), (std::vector<uint8_t>{0, 0})) << "held at reset";
  EXPECT_EQ(s.Read(kReadXdata, 0x10, 1), std::vector<uint8_t>{0x5A});
  EXPECT_EQ(s.Read(kReadIdata, 0x40, 1), std::vector<uint8_t>{0x77});
  ASSERT_TRUE(s.req->WriteCmd(probe::kGroupProgram, probe::progcmd::kLeave));

  // A second reset-and-run starts it again from the beginning.
  ASSERT_TRUE(s.req->WriteCmd(probe::kGroupProbe, probe::probecmd::kResetAndRun));
  EXPECT_TRUE(WaitForText(uart, "RnRn")) << testsupport::ReadFile(uart);
  // Programming mode stops it; the download replaces it.
  ASSERT_TRUE(s.Download({0x80, 0xFE}));
  ASSERT_TRUE(s.req->WriteCmd(probe::kGroupProbe, probe::probecmd::kResetAndRun));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(testsupport::ReadFile(uart), "RnRn");
  s.dev->CloseLLDevice();
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

// The driver's XDATA window is not clipped to the chip's XRAM (KYRAM1: 256
// bytes): the part that exists is read and written, the rest reads 0xFF.
TEST(SimRun, XdataWindowPastTheXramKeepsItsValidPart) {
  VirtualProbe probe(Model("KYRAM1"));
  START(probe, s);
  using namespace probe::debugcmd;
  ASSERT_TRUE(s.req->WriteCmd(kDbg, kEnter));
  std::vector<uint8_t> data(512);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = uint8_t(i * 3 + 1);
  // Chunks 0xC0+256 (straddling) and 0x1C0+256 (wholly past the XRAM).
  ASSERT_TRUE(s.req->WriteStream(kDbg, kWriteXdata, data.data(), 0xC0, 512));
  std::vector<uint8_t> expected(512, 0xFF);
  std::copy_n(data.begin(), 64, expected.begin());
  EXPECT_EQ(s.Read(kReadXdata, 0xC0, 512), expected);
  ASSERT_TRUE(s.req->WriteCmd(probe::kGroupProgram, probe::progcmd::kLeave));
  s.dev->CloseLLDevice();
  EXPECT_EQ(probe.Stop(), 0) << "not a protocol fault: " << probe.Log();
}

// One command packet asking for 0xFFFFFFFF bytes gets its refusal alone; the
// probe stays in step and well.
TEST(SimRun, ReadLengthOfAllOnesIsRefusedWithoutData) {
  VirtualProbe probe(Model("KYRAM1"));
  START(probe, s);
  using namespace probe::debugcmd;
  ASSERT_TRUE(s.req->WriteCmd(kDbg, kEnter));
  uint8_t payload[probe::kPayloadSize] = {};
  payload[probe::off::kType] = probe::kCommand;
  payload[probe::off::kGroup] = kDbg;
  payload[probe::off::kCommandCode] = kReadXdata;
  probe::PutBig32(&payload[probe::off::kStreamLength], 0xFFFFFFFF);
  ASSERT_TRUE(s.dev->Send(payload, sizeof payload));
  uint8_t answer[probe::kPayloadSize] = {};
  ASSERT_TRUE(s.dev->Read(answer, sizeof answer)) << s.dev->GetlastError();
  EXPECT_EQ(answer[probe::off::kType], probe::kResponse);
  EXPECT_EQ(answer[probe::off::kGroup], probe::EchoOf(kDbg));
  EXPECT_EQ(probe::GetBig16(&answer[probe::off::kStatus]), 1) << "refused";
  EXPECT_EQ(s.Ask(kDbg, kReadChipId, 4), (std::vector<uint8_t>{0x4B, 0x59, 0x01, 0x01}));
  ASSERT_TRUE(s.req->WriteCmd(probe::kGroupProgram, probe::progcmd::kLeave));
  s.dev->CloseLLDevice();
  EXPECT_EQ(probe.Stop(), 3) << "strict mode records it";
  EXPECT_NE(probe.Log().find("exceeds the 65536 bytes"), std::string::npos) << probe.Log();
}

// KYRAM4's 128 KiB are banked in 64 KiB pages through CBANK (SFR 0xB1):
// the program switches to page 1, and a breakpoint at a page-1 code address
// (0x1xxxx, as the driver sends a bank-1 address) stops it there.
TEST(SimRun, BankedModelRunsItsUpperBankAndStopsOnItsBreakpoints) {
  VirtualProbe probe(Model("KYRAM4", {"--cpu-hz", "12000000"}));
  START(probe, s);
  std::vector<uint8_t> image(0x18004, 0xFF);
  const uint8_t page0[] = {0x75, 0xB1, 0x01};       // MOV CBANK,#1
  const uint8_t page1[] = {0x02, 0x80, 0x00};       // at 0x0003: LJMP 8000h
  const uint8_t upper[] = {0x05, 0x40, 0x80, 0xFC}; // at 8000h: INC 40h; SJMP 8000h
  std::copy(std::begin(page0), std::end(page0), image.begin());
  std::copy(std::begin(page1), std::end(page1), image.begin() + 0x10003);
  std::copy(std::begin(upper), std::end(upper), image.begin() + 0x18000);
  ASSERT_TRUE(s.Download(image));
  using namespace probe::debugcmd;
  ASSERT_TRUE(s.req->WriteCmd(kDbg, kEnter));
  auto breakpoint = [&](uint8_t code, uint32_t address, uint32_t number) {
    uint8_t arg[12] = {};
    probe::PutLittle32(arg, address);
    probe::PutLittle32(arg + 4, number);
    return s.req->WriteCmd_bytes(kDbg, code, arg, 12);
  };
  ASSERT_TRUE(breakpoint(kSetBreakpoint, 0x18002, 1)); // the SJMP in page 1
  uint16_t fromZero = 0;
  ASSERT_TRUE(s.req->WriteCmd_statcode(kDbg, kRun, &fromZero));
  bool stopped = false;
  for (int i = 0; i < 300 && !stopped; ++i) {
    auto st = s.Ask(kDbg, kRunStatus, 7);
    stopped = st.size() == 7 && st[0];
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(stopped);
  EXPECT_EQ(s.Ask(kDbg, kReadPc, 2), (std::vector<uint8_t>{0x80, 0x02}));
  EXPECT_EQ(s.Ask(kDbg, kRunStatus, 7), (std::vector<uint8_t>{1, 1, 1, 1, 3, 1, 0}));
  EXPECT_EQ(s.Read(kReadIdata, 0x40, 1), std::vector<uint8_t>{1});
  EXPECT_EQ(s.Read(kReadSfr, 0xB1, 1), std::vector<uint8_t>{1});
  ASSERT_TRUE(breakpoint(kClearBreakpoint, 0x18002, 1));
  ASSERT_TRUE(s.req->WriteCmd(probe::kGroupProgram, probe::progcmd::kLeave));
  s.dev->CloseLLDevice();
  EXPECT_EQ(probe.Stop(), 0) << probe.Log();
}

// Past the model's code memory a breakpoint cannot exist: refused, and said
// so (the host never reads the refusal, so a run would never stop on it).
TEST(SimRun, BreakpointBeyondTheCodeMemoryIsRefusedAndReported) {
  VirtualProbe probe(Model("KYRAM2")); // 64 KiB, not banked
  START(probe, s);
  using namespace probe::debugcmd;
  ASSERT_TRUE(s.req->WriteCmd(kDbg, kEnter));
  uint8_t arg[12] = {};
  probe::PutLittle32(arg, 0x18000);
  probe::PutLittle32(arg + 4, 1);
  ASSERT_TRUE(s.req->WriteCmd_bytes(kDbg, kSetBreakpoint, arg, 12));
  ASSERT_TRUE(s.req->WriteCmd(probe::kGroupProgram, probe::progcmd::kLeave));
  s.dev->CloseLLDevice();
  EXPECT_EQ(probe.Stop(), 3) << probe.Log();
  EXPECT_NE(probe.Log().find("breakpoint 1 at 0x18000 refused"), std::string::npos) << probe.Log();
}

} // namespace
