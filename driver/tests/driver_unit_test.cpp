// The driver's own code without the probe: error texts, printed text, version
// splitting.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "AgdiHost.h"
#include "DriverState.h"
#include "ErrorReport.h"
#include "HostLink.h"
#include "LastErrorRequest.h"
#include "MessageBoxLog.h"
#include "Registers.h"
#include "StagePaths.h"
#include "TempDir.h"
#include "TextLines.h"
#include "Version.h"
#include "platform/Environment.h"
#include "platform/HostWindow.h"

namespace {

using testsupport::Lines;
using vantor::State;

using ErrorSource = drivertest::LastErrorRequest;

// Tests call vantor functions directly on the process-wide State(), so TearDown restores the
// request module, the lost flag and the parent window that tests set. dir_ is declared before
// boxes_, so it is built first and its path is ready for the box log.
class DriverUnit : public ::testing::Test {
protected:
  void TearDown() override {
    State().link.request = nullptr;
    State().link.lostConnection = false;
    State().host.parentWindow = nullptr;
  }
  Lines Boxes() { return boxes_.Boxes(); }

  testsupport::TempDir dir_{"driver_unit"};
  testsupport::MessageBoxLog boxes_{dir_.Path()};
};

// Each listed code sets lostConnection; codes -3, -6 and -8 do so without showing a box.
TEST_F(DriverUnit, ProbeErrorsShowTheirTextAndDeclareTheConnectionLost) {
  struct {
    int32_t code;
    const char* box; // null: no box
  } cases[] = {
      {0, "ERROR\tParameter is invaild! Or Target mcu is lost.\\n"},
      {-2, "ERROR\tRead timeout error occured!\\n Please power the probex again! "},
      {-10, "ERROR\tUnable to get usb device!\\n "},
      {-11, "ERROR\tUnable to send data!\\n Please check conncetion between probex and PC."},
      {-14, "ERROR\tUnable to close usb device!"},
      {-15, "ERROR\tTimeout error occured on the usb bus!\\nPlease report this situation to the "
            "equipment manufacturer."},
      {-3, nullptr},
      {-6, nullptr},
      {-8, nullptr},
  };
  ErrorSource source;
  State().link.request = &source;
  for (const auto& c : cases) {
    // Clears the box log so each code is checked against its own boxes only.
    boxes_.Take();
    State().link.lostConnection = false;
    source.code = c.code;
    vantor::ReportProbeError(State().link);
    EXPECT_TRUE(State().link.lostConnection) << c.code;
    EXPECT_EQ(Boxes(), c.box ? Lines{c.box} : Lines{}) << c.code;
  }
  // Without a request module nothing is declared.
  State().link.request = nullptr;
  State().link.lostConnection = false;
  vantor::ReportProbeError(State().link);
  EXPECT_FALSE(State().link.lostConnection);
}

// HostPrint posts each text to the parent window under messageNumber, and the callback records the
// wParam and the text from lParam; "%TS" takes a text argument and "%%" gives a literal percent
// sign. The 5000-character text arrives as 2051 characters, and wParam is 12 normally but 6 while
// downloading.
TEST_F(DriverUnit, HostPrintCutsLongTextAndTakesTextArguments) {
  std::mutex mutex;
  std::vector<std::pair<uintptr_t, std::string>> seen;
  auto window =
      platform::HostWindow::Create("Vantor unit host", [&](uint32_t, uintptr_t w, intptr_t l) {
        // The mutex guards seen against the window's callback.
        std::lock_guard<std::mutex> lock(mutex);
        seen.emplace_back(w, reinterpret_cast<const char*>(l));
        return intptr_t{0};
      });
  State().host.parentWindow = window->Handle();
  State().host.messageNumber = 0x0400 + 7;
  std::string longText(5000, 'x');
  vantor::HostPrint("%TS|%d|%%TS\n", "abc", 42);
  vantor::HostPrint("%s", longText.c_str());
  State().link.downloading = true;
  vantor::HostPrint("MCU              :            %TS \n", "KYRAM1");
  State().link.downloading = false;
  // Flush delivers the pending messages before seen is checked.
  window->Flush();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::pair<uintptr_t, std::string>{12, "abc|42|%TS\n"}));
  EXPECT_EQ(seen[1].second, std::string(2051, 'x'));
  EXPECT_EQ(seen[2],
            (std::pair<uintptr_t, std::string>{6, "MCU              :            KYRAM1 \n"}));
}

// Global because the host callback is a plain function pointer and cannot capture.
std::vector<agdi::ProgressRecord> progress;
void* RecordProgress(uint32_t code, void* argument) {
  if (code == agdi::kCallbackProgress)
    progress.push_back(*static_cast<agdi::ProgressRecord*>(argument));
  return nullptr;
}

// Begin sends job 1 at position 0 with range 0 to 100 and the label; Set sends job 3, with 250
// recorded as 100; End sends job 2 at 100 and still carries the label, since one record is reused.
TEST_F(DriverUnit, ProgressCallbacksShareOneRecord) {
  State().host.hostCallback = RecordProgress;
  vantor::ProgressBegin("Erase");
  vantor::ProgressSet(42);
  vantor::ProgressSet(250);
  vantor::ProgressEnd();
  State().host.hostCallback = nullptr;
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_EQ(progress[0].job, 1u);
  EXPECT_EQ(progress[0].position, 0u);
  EXPECT_EQ(progress[0].low, 0u);
  EXPECT_EQ(progress[0].high, 100u);
  EXPECT_STREQ(progress[0].label, "Erase");
  EXPECT_EQ(progress[1].job, 3u);
  EXPECT_EQ(progress[1].position, 42u);
  EXPECT_EQ(progress[2].position, 100u);
  EXPECT_EQ(progress[3].job, 2u);
  EXPECT_EQ(progress[3].position, 100u);
  EXPECT_STREQ(progress[3].label, "Erase");
}

// Records the register transfers; the RAM and SFR calls fail as told.
class RegisterPort final : public DebugPort {
public:
  // Each read copies the whole array whatever address and count it is given and then reports the
  // chosen failure, so data arrives even on a failing call.
  std::vector<std::string> calls;
  bool failIdata = false;
  bool failSfr = false;
  bool failWriteIdata = false;
  bool failWriteSfr = false;
  // The sizes match the driver's requests: 32 IDATA bytes from address 0 and 0x80 SFR bytes from
  // address 128.
  uint8_t ram[32] = {};
  uint8_t sfr[0x80] = {};
  uint8_t writtenRam[32] = {};
  uint8_t writtenSfr[0x80] = {};
  uint32_t pc = 0;

  bool ReadIdata(uint8_t* b, uint32_t a, uint32_t n) override {
    calls.push_back("ReadIdata " + std::to_string(a) + " " + std::to_string(n));
    std::memcpy(b, ram, 32);
    return !failIdata;
  }
  bool ReadSfr(uint8_t* b, uint32_t a, uint32_t n) override {
    calls.push_back("ReadSfr " + std::to_string(a) + " " + std::to_string(n));
    std::memcpy(b, sfr, 0x80);
    return !failSfr;
  }
  bool WriteIdata(const uint8_t* b, uint32_t a, uint32_t n) override {
    calls.push_back("WriteIdata " + std::to_string(a) + " " + std::to_string(n));
    std::memcpy(writtenRam, b, 32);
    return !failWriteIdata;
  }
  bool WriteSfr(const uint8_t* b, uint32_t a, uint32_t n) override {
    calls.push_back("WriteSfr " + std::to_string(a) + " " + std::to_string(n));
    std::memcpy(writtenSfr, b, 0x80);
    return !failWriteSfr;
  }
  bool ReadPc(uint8_t* b) override {
    calls.push_back("ReadPc");
    // These two bytes become 0xFF001234 in lastPc.
    b[0] = 0x12, b[1] = 0x34;
    return true;
  }
  bool WritePc(uint32_t value) override {
    calls.push_back("WritePc");
    pc = value;
    return true;
  }
  // The remaining operations do nothing and succeed.
  bool ReadData(uint8_t*, uint32_t, uint32_t) override { return true; }
  bool ReadXdata(uint8_t*, uint32_t, uint32_t) override { return true; }
  bool ReadCode(uint8_t*, uint32_t, uint32_t) override { return true; }
  bool ReadEeprom(uint8_t*, uint32_t, uint32_t) override { return true; }
  bool WriteCode(const uint8_t*, uint32_t, uint32_t) override { return true; }
  bool WriteXdata(const uint8_t*, uint32_t, uint32_t) override { return true; }
  bool WriteData(const uint8_t*, uint32_t, uint32_t) override { return true; }
  bool WriteEeprom(const uint8_t*, uint32_t, uint32_t) override { return true; }
  bool EnterDebug(int32_t) override { return true; }
  bool IsIdMismatch() override { return false; }
  bool ReloadCode() override { return true; }
  bool Noop() override { return true; }
  bool ExitDebug() override { return true; }
  bool QueryStopped(bool*) override { return true; }
  bool ResetTarget() override { return true; }
  bool Halt() override { return true; }
  bool Step() override { return true; }
  bool Run() override { return true; }
  bool SetBreakpoint(uint32_t, uint32_t) override { return true; }
  bool ClearBreakpoint(uint32_t, uint32_t) override { return true; }
};

class RegisterTransfers : public DriverUnit {
protected:
  // Wires the port and error source into State, and marks the cache invalid and the target
  // stopped, so register access goes to the port.
  void SetUp() override {
    State().link.request = &source_;
    State().link.debugPort = &port_;
    State().registers.registerCacheValid = false;
    State().run.targetRunning = false;
  }
  void TearDown() override {
    State().link.debugPort = nullptr;
    DriverUnit::TearDown();
  }
  ErrorSource source_; // GetLastError 0: "Parameter is invaild! ..."
  RegisterPort port_;
  const std::string box_ = "ERROR\tParameter is invaild! Or Target mcu is lost.\\n";
};

// Whichever area fails, the PC and both areas are still read, and only one box is shown.
TEST_F(RegisterTransfers, AReadAsksBothAreasAndReportsOnce) {
  for (int failing = 0; failing < 2; ++failing) {
    port_.calls.clear();
    boxes_.Take();
    State().link.lostConnection = false;
    port_.failIdata = failing == 0;
    port_.failSfr = failing == 1;
    vantor::ReadAllRegisters(State().registers, State().link, State().config.Mcu, false);
    EXPECT_EQ(port_.calls,
              (std::vector<std::string>{"ReadPc", "ReadIdata 0 32", "ReadSfr 128 128"}))
        << failing;
    // 0x12 and 0x34 from ReadPc, behind the 0xFF prefix, give 0xFF001234.
    EXPECT_EQ(State().registers.lastPc, 0xFF001234u);
    EXPECT_TRUE(State().link.lostConnection);
    EXPECT_EQ(Boxes(), Lines{box_}) << failing;
  }
}

// A write first reads both areas, then writes RAM, the SFRs and the PC; PSW 0x10 selects bank 2,
// so R0 to R7 land at 0x10 to 0x17 (bank times 8), even though the record's PSW is 0x08.
TEST_F(RegisterTransfers, AWriteSendsRamThenSfrsThenThePcAndKeepsTheRecord) {
  port_.ram[0x10] = 0xEE;        // bank 2's R0 before the write
  port_.sfr[0xD0 - 0x80] = 0x10; // PSW: bank 2
  port_.sfr[0xA8 - 0x80] = 0x5A; // an SFR the record does not name
  vantor::RegisterSet record;
  for (uint8_t i = 0; i < 8; ++i)
    record.r[i] = static_cast<uint8_t>(0xA0 + i);
  record.pc = 0xFF000321u;
  record.sp = 0x81, record.psw = 0x08, record.b = 0xBB, record.acc = 0xAC;
  record.dpl = 0x34, record.dph = 0x12;
  for (int failing = 0; failing < 3; ++failing) {
    port_.calls.clear();
    boxes_.Take();
    State().link.lostConnection = false;
    State().registers.registerCache = {};
    port_.failWriteIdata = failing == 1;
    port_.failWriteSfr = failing == 2;
    vantor::WriteAllRegisters(State().registers, State().memory, State().link, record);
    EXPECT_EQ(port_.calls,
              (std::vector<std::string>{"ReadIdata 0 32", "ReadSfr 128 128", "WriteIdata 0 32",
                                        "WriteSfr 128 128", "WritePc"}))
        << failing;
    // The bank the target used when read takes R0-R7.
    EXPECT_EQ(port_.writtenRam[0x10], 0xA0);
    EXPECT_EQ(port_.writtenRam[0x17], 0xA7);
    // Offsets the pointer so that SFR addresses index it directly: w[0x81] is writtenSfr[1].
    const uint8_t* w = port_.writtenSfr - 0x80;
    EXPECT_EQ(w[0x81], 0x81);
    EXPECT_EQ(w[0xD0], 0x08);
    EXPECT_EQ(w[0xF0], 0xBB);
    EXPECT_EQ(w[0xE0], 0xAC);
    EXPECT_EQ(w[0x82], 0x34);
    EXPECT_EQ(w[0x83], 0x12);
    // An SFR the record does not name keeps the value that was read.
    EXPECT_EQ(w[0xA8], 0x5A);
    EXPECT_EQ(port_.pc, 0xFF000321u);
    // The cache takes the record even on the rounds where a write fails.
    EXPECT_EQ(State().registers.registerCache.acc, 0xAC);
    EXPECT_EQ(State().registers.registerCache.pc, 0xFF000321u);
    EXPECT_EQ(Boxes(), failing ? Lines{box_} : Lines{}) << failing;
  }
}

struct SplitCase {
  const char* text;
  const char* parts[5]; // part1..part4, rest
};

class VersionSplit : public ::testing::TestWithParam<SplitCase> {};

// versionRest is preset so the cases show when SplitVersion leaves it unchanged.
TEST_P(VersionSplit, PartsAndRest) {
  const auto& c = GetParam();
  vantor::ProbeLink link;
  link.versionRest = "OLD";
  vantor::SplitVersion(link, c.text);
  EXPECT_EQ(link.versionPart1, c.parts[0]);
  EXPECT_EQ(link.versionPart2, c.parts[1]);
  EXPECT_EQ(link.versionPart3, c.parts[2]);
  EXPECT_EQ(link.versionPart4, c.parts[3]);
  EXPECT_EQ(link.versionRest, c.parts[4]);
}

// Part 1 is upper-cased and the rest takes everything after the fourth dot; a three-part version
// or an empty text leaves the rest unchanged, "ABC" fills parts 1 to 4, and "A.03" repeats "03"
// through part 4 and the rest.
INSTANTIATE_TEST_SUITE_P(
    Driver, VersionSplit,
    ::testing::Values(SplitCase{"kyram1.03.02.03.07", {"KYRAM1", "03", "02", "03", "07"}},
                      SplitCase{"KYRAM1.03.03.03.01.9", {"KYRAM1", "03", "03", "03", "01.9"}},
                      SplitCase{"KYRAV2A.01.02.01", {"KYRAV2A", "01", "02", "01", "OLD"}},
                      SplitCase{"ABC", {"ABC", "ABC", "ABC", "ABC", "OLD"}},
                      SplitCase{"A.03", {"A", "03", "03", "03", "03"}},
                      SplitCase{"bootkick.03.00.00", {"BOOTKICK", "03", "00", "00", "00"}},
                      SplitCase{"", {"", "", "", "", "OLD"}}));

} // namespace
