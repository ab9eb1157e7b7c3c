// The driver's own code without the probe: error texts, printed text, version
// splitting.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "AgdiHost.h"
#include "DriverState.h"
#include "ErrorReport.h"
#include "HostLink.h"
#include "MessageBoxLog.h"
#include "StagePaths.h"
#include "TempDir.h"
#include "TextLines.h"
#include "Version.h"
#include "platform/Environment.h"
#include "platform/HostWindow.h"

namespace {

using testsupport::Lines;
using vantor::State;

// Answers GetLastError with a chosen code; nothing else is called.
class ErrorSource final : public Request {
public:
  int32_t code = 0;
  bool SetRequestWaitTime(int32_t) override { return true; }
  bool ResetRequest() override { return true; }
  int32_t GetLastError() override { return code; }
  bool Request_DeviceInit(LLDevice*) override { return true; }
  bool WriteStream(uint32_t, uint32_t, const uint8_t*, uint32_t, uint32_t) override {
    return false;
  }
  bool WriteCmd_bytes(uint32_t, uint32_t, const uint8_t*, uint32_t) override { return false; }
  bool WriteCmd_statcode(uint32_t, uint32_t, const uint16_t*) override { return false; }
  bool WriteCmd(uint32_t, uint32_t) override { return false; }
  bool ReadStream(uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t) override { return false; }
  bool ReadCmd_bytes(uint32_t, uint32_t, uint8_t*, uint32_t) override { return false; }
  bool ReadCmd_statcode(uint32_t, uint32_t, uint16_t*) override { return false; }
  bool ReadCmd(uint32_t, uint32_t) override { return false; }
  void ResetWRUnitSize(uint32_t) override {}
  uint8_t GetBGTaskProgress() override { return 0; }
};

class DriverUnit : public ::testing::Test {
protected:
  void TearDown() override {
    State().request = nullptr;
    State().lostConnection = false;
    State().parentWindow = nullptr;
  }
  Lines Boxes() { return boxes_.Boxes(); }

  testsupport::TempDir dir_{"driver_unit"};
  testsupport::MessageBoxLog boxes_{dir_.Path()};
};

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
  State().request = &source;
  for (const auto& c : cases) {
    boxes_.Take();
    State().lostConnection = false;
    source.code = c.code;
    vantor::ReportProbeError();
    EXPECT_TRUE(State().lostConnection) << c.code;
    EXPECT_EQ(Boxes(), c.box ? Lines{c.box} : Lines{}) << c.code;
  }
  // Without a request module nothing is declared.
  State().request = nullptr;
  State().lostConnection = false;
  vantor::ReportProbeError();
  EXPECT_FALSE(State().lostConnection);
}

TEST_F(DriverUnit, HostPrintCutsLongTextAndTakesTextArguments) {
  std::mutex mutex;
  std::vector<std::pair<uintptr_t, std::string>> seen;
  auto window =
      platform::HostWindow::Create("Vantor unit host", [&](uint32_t, uintptr_t w, intptr_t l) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.emplace_back(w, reinterpret_cast<const char*>(l));
        return intptr_t{0};
      });
  State().parentWindow = window->Handle();
  State().messageNumber = 0x0400 + 7;
  std::string longText(5000, 'x');
  vantor::HostPrint("%TS|%d|%%TS\n", "abc", 42);
  vantor::HostPrint("%s", longText.c_str());
  State().downloading = true;
  vantor::HostPrint("MCU              :            %TS \n", "KYRAM1");
  State().downloading = false;
  window->Flush();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::pair<uintptr_t, std::string>{12, "abc|42|%TS\n"}));
  EXPECT_EQ(seen[1].second, std::string(2051, 'x'));
  EXPECT_EQ(seen[2],
            (std::pair<uintptr_t, std::string>{6, "MCU              :            KYRAM1 \n"}));
}

std::vector<agdi::ProgressRecord> progress;
void* RecordProgress(uint32_t code, void* argument) {
  if (code == agdi::kCallbackProgress)
    progress.push_back(*static_cast<agdi::ProgressRecord*>(argument));
  return nullptr;
}

TEST_F(DriverUnit, ProgressCallbacksShareOneRecord) {
  State().hostCallback = RecordProgress;
  vantor::ProgressBegin("Erase");
  vantor::ProgressSet(42);
  vantor::ProgressSet(250);
  vantor::ProgressEnd();
  State().hostCallback = nullptr;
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

struct SplitCase {
  const char* text;
  const char* parts[5]; // part1..part4, rest
};

class VersionSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(VersionSplit, PartsAndRest) {
  const auto& c = GetParam();
  State().versionRest = "OLD";
  vantor::SplitVersion(c.text);
  EXPECT_EQ(State().versionPart1, c.parts[0]);
  EXPECT_EQ(State().versionPart2, c.parts[1]);
  EXPECT_EQ(State().versionPart3, c.parts[2]);
  EXPECT_EQ(State().versionPart4, c.parts[3]);
  EXPECT_EQ(State().versionRest, c.parts[4]);
}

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
