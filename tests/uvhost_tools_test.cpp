// The driver's firmware tools, started through uvhost the way the IDE starts
// them, with the test-only stand-in (uvhost/tests/standin) copied under each
// tool's name into a copy of the staged tree. Windows only: the tools are
// found by their top-level windows. Checked: what the copy-data message
// brought (tag, byte count, text), the waits, and the message boxes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MessageBoxLog.h"
#include "StagePaths.h"
#include "TempDir.h"
#include "TextLines.h"
#include "VirtualProbe.h"
#include "platform/Environment.h"
#include "platform/Module.h"
#include "platform/Process.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Lines;
using testsupport::SplitLines;

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "copydata tag=0 count=7 text=KYRAM1 time=123": the part before " time=",
// and the time.
struct Event {
  std::string what;
  long long time = 0;
};
std::vector<Event> ReadRecord(const std::string& path) {
  std::vector<Event> events;
  for (const std::string& line : SplitLines(testsupport::ReadFile(path))) {
    size_t at = line.rfind(" time=");
    if (at != std::string::npos)
      events.push_back({line.substr(0, at), std::stoll(line.substr(at + 6))});
  }
  return events;
}

// The stand-in's window takes a while to go under Wine ("closing" is written
// when it starts to, "close" when it is gone); each test waits for it so
// that no window outlives its test.
std::vector<Event> WaitForClose(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    std::vector<Event> events = ReadRecord(path);
    if ((!events.empty() && events.back().what == "close") ||
        std::chrono::steady_clock::now() > deadline)
      return events;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

class UvhostTools : public testing::Test {
protected:
  void SetUp() override {
    tree_ = (fs::path(dir_.Path()) / "stage").string();
    fs::copy(testsupport::StageDir(), tree_, fs::copy_options::recursive);
    record_ = dir_.File("record.txt");
  }
  void TearDown() override { probe_.reset(); }

  // Puts the stand-in into KYRA_ICE under the tool's name, with its part.
  void InstallTool(const std::string& exeName, const std::string& title, unsigned closeMs,
                   unsigned showAfterMs = 0) {
    std::string exe = platform::ExecutablePath();
    fs::path standin =
        fs::path(exe).parent_path().parent_path() / "uvhost" / "standin" / "StandinTool.exe";
    fs::path target = fs::path(tree_) / "KYRA_ICE" / exeName;
    fs::copy_file(standin, target, fs::copy_options::overwrite_existing);
    fs::path settings = target;
    settings.replace_extension(".standin");
    testsupport::WriteFile(settings.string(), "title=" + title + "\nrecord=" + record_ +
                                                  "\nclose_ms=" + std::to_string(closeMs) +
                                                  "\nshow_after_ms=" + std::to_string(showAfterMs) +
                                                  "\ntimeout_ms=4000\n");
  }

  void StartProbe(testsupport::VirtualProbe::Options options) {
    options.strict = false; // the probe is left in its boot loader
    probe_ = std::make_unique<testsupport::VirtualProbe>(options);
    ASSERT_TRUE(probe_->Started()) << probe_->Log();
  }

  platform::RunResult Uvhost(const std::vector<std::string>& args) {
    platform::RunResult result =
        platform::RunAndCapture(testsupport::Join(tree_, "uvhost.exe"), args, 120000, dir_.Path());
    EXPECT_FALSE(result.timedOut) << result.output;
    return result;
  }
  Lines Boxes() { return boxes_.Boxes(); }

  testsupport::TempDir dir_{"uvtools"};
  testsupport::MessageBoxLog boxes_{dir_.Path()};
  std::string tree_, record_;
  std::unique_ptr<testsupport::VirtualProbe> probe_;
};

TEST_F(UvhostTools, BootToolGetsTheMcuAndTheDriverWaitsAtLeast500ms) {
  InstallTool("Bootkick3.exe", "Bootkick", 0);
  testsupport::VirtualProbe::Options options;
  options.mcu = "KYRAM1";
  options.extraArgs = {"--version", "KYRAM2.03.03.03.01"}; // the firmware serves another MCU
  StartProbe(options);
  auto result = Uvhost({"--mcu", "kyram1", "start"});
  long long ended = NowMs();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("start: error: the driver did not start (1)"), std::string::npos)
      << result.output;
  std::vector<Event> events = WaitForClose(record_);
  ASSERT_EQ(events.size(), 5u) << testsupport::ReadFile(record_);
  EXPECT_EQ(events[0].what, "start");
  EXPECT_EQ(events[1].what, "shown");
  EXPECT_EQ(events[2].what, "copydata tag=0 count=7 text=KYRAM1");
  EXPECT_EQ(events[3].what, "closing");
  EXPECT_EQ(events[4].what, "close");
  // The window closed at once; the driver still waited its 500 ms.
  EXPECT_GE(ended - events[2].time, 500) << "hand-over at " << events[2].time;
  EXPECT_TRUE(Boxes().empty()) << testsupport::ReadFile(boxes_.Path());
}

TEST_F(UvhostTools, FirmwareToolThenTheMessageBox) {
  InstallTool("Fwtool.exe", "Bootkick2", 300);
  testsupport::VirtualProbe::Options options;
  options.mcu = "KYRAV2A";
  options.productId = 1; // a V2 probe waiting for its firmware
  StartProbe(options);
  auto result = Uvhost({"--mcu", "KYRAV2A", "start"});
  long long ended = NowMs();
  EXPECT_EQ(result.exitCode, 1);
  std::vector<Event> events = WaitForClose(record_);
  ASSERT_EQ(events.size(), 5u) << testsupport::ReadFile(record_);
  EXPECT_EQ(events[2].what, "copydata tag=0 count=8 text=KYRAV2A");
  EXPECT_EQ(events[3].what, "closing");
  EXPECT_GE(events[3].time - events[2].time, 250);
  EXPECT_GE(ended, events[3].time) << "the driver waits while the window is visible";
  EXPECT_EQ(Boxes(), (Lines{"VANTOR\tFirmware is the latest version!\\nPlease click the load "
                            "button again to program your code!"}));
}

TEST_F(UvhostTools, NoWindowWithinTheFirstSecondEndsTheLaunchQuietly) {
  InstallTool("Fwtool.exe", "Bootkick2", 0, 2500);
  testsupport::VirtualProbe::Options options;
  options.mcu = "KYRAV2A";
  options.productId = 1;
  StartProbe(options);
  auto result = Uvhost({"--mcu", "KYRAV2A", "start"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(Boxes().empty()) << testsupport::ReadFile(boxes_.Path());
  // The tool is left running on its own; it shows its window late and
  // closes it after its time-out, never having been handed anything.
  std::vector<Event> events = WaitForClose(record_);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().what, "close") << testsupport::ReadFile(record_);
  for (const Event& e : events)
    EXPECT_EQ(e.what.rfind("copydata", 0), std::string::npos) << e.what;
}

TEST_F(UvhostTools, EepromWriterGetsItsCommandWord) {
  InstallTool("Eetool.exe", "Bootkick", 200);
  long long began = NowMs();
  auto result = Uvhost({"eeprom-tool"});
  long long ended = NowMs();
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("eeprom-tool: done"), std::string::npos) << result.output;
  std::vector<Event> events = WaitForClose(record_);
  ASSERT_EQ(events.size(), 5u) << testsupport::ReadFile(record_);
  EXPECT_EQ(events[2].what, "copydata tag=1 count=12 text=DoFDlgSetup");
  EXPECT_GE(events[2].time - began, 1000) << "the driver waits a second before it looks";
  EXPECT_GE(ended, events[4].time) << "uvhost returns only after the window is gone";
}

} // namespace
