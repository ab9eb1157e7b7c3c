// The host library in process against the stand-in driver: the IDE's
// bindings and call order, the memory map declared at a debug start, and
// breakpoint changes asked for while a run blocks, which reach the records
// the driver walks only after the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "StagePaths.h"
#include "TextLines.h"
#include "agdihost/DriverModule.h"
#include "agdihost/Host.h"
#include "agdihost/MemoryMap.h"
#include "platform/Module.h"

namespace {

using agdihost::Status;
using agdihost::StopReason;
using testsupport::Lines;

// Builds the driver's path as the folder "fakedriver" beside the test program, plus the module
// suffix of the platform; find_last_of accepts either separator, so the same code serves both path
// styles.
std::string FakeDriver() {
  std::string exe = platform::ExecutablePath();
  return testsupport::Join(testsupport::Join(exe.substr(0, exe.find_last_of("\\/")), "fakedriver"),
                           std::string("Vantor8051") + platform::ModuleSuffix());
}

// The driver's texts, one per line, and the applied breakpoint changes.
class Recorder : public agdihost::Observer {
public:
  // Only the first line of each text is kept, because the driver ends its texts with a newline;
  // the lock is needed since texts arrive from the run thread while the test thread takes them.
  void DriverText(std::string_view text, bool) override {
    std::lock_guard<std::mutex> lock(lock_);
    lines_.emplace_back(text.substr(0, text.find('\n')));
  }
  // Recorded as a line among the driver's texts, so a test can check where the notice falls in
  // relation to the driver calls around it.
  void BreakpointApplied(int id, bool accepted) override {
    std::lock_guard<std::mutex> lock(lock_);
    lines_.push_back("applied " + std::to_string(id) + (accepted ? " accepted" : " refused"));
  }
  // Each call hands over the lines gathered since the previous one; the polling loop in the run
  // test depends on this.
  Lines Take() {
    std::lock_guard<std::mutex> lock(lock_);
    return std::move(lines_);
  }

private:
  std::mutex lock_;
  Lines lines_;
};

class HostTest : public testing::Test {
protected:
  // The MCU name goes into the device information that the driver asks for at its start.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(driver_.Load(FakeDriver(), &error)) << error;
    settings_.mcu = "KYRAM4";
  }
  // Kept out of SetUp so a test can change settings_ first, such as the memory map, before the
  // Host takes its copy.
  void Make() {
    host_ = std::make_unique<agdihost::Host>(driver_.Exports(), recorder_, settings_);
    std::string error;
    ASSERT_TRUE(host_->Bind(&error)) << error;
  }
  // A started connection is ended before the host goes away, because the driver keeps its bindings
  // and call order in process-wide variables; its end clears them for the next test.
  void TearDown() override {
    if (host_ && host_->Started())
      host_->End();
    host_.reset();
  }
  bool Saw(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  agdihost::DriverModule driver_;
  agdihost::Settings settings_;
  Recorder recorder_;
  std::unique_ptr<agdihost::Host> host_;
};

// With 128 KiB of code there are two 64 KiB banks, then DATA from 0, the SFRs from 0x80, IDATA
// above 0x80 and 4096 bytes of XDATA: six ranges in all.
TEST(MemoryMap, EveryCodeBankAndTheSpacesShown) {
  McuDescription banked;
  banked.CodeSize = 128 * 1024;
  banked.XramSize = 4096;
  auto map = agdihost::IdeMemoryMap(banked);
  ASSERT_EQ(map.size(), 6u);
  EXPECT_EQ(map[0].address, 0xFF000000u);
  EXPECT_EQ(map[0].count, 0x10000u);
  EXPECT_EQ(map[0].attributes, 7);
  EXPECT_EQ(map[1].address, 0xFF010000u); // bank 1: its own attribute block
  EXPECT_EQ(map[1].count, 0x10000u);
  EXPECT_EQ(map[2].address, 0xF0000000u);
  EXPECT_EQ(map[3].address, 0xF0000080u);
  EXPECT_EQ(map[4].address, 0xF3000080u);
  EXPECT_EQ(map[5].address, 0x01000000u);
  EXPECT_EQ(map[5].count, 4096u);

  // Only the code banks are needed for breakpoints, so the data spaces are left out.
  map = agdihost::IdeMemoryMap(banked, agdihost::MemoryKinds::CodeBanks);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map[1].address, 0xFF010000u);

  // A 16 KiB part has a single bank of 0x4000 bytes, and without XramSize it has no XDATA range:
  // bank, DATA, SFRs and IDATA.
  McuDescription small;
  small.CodeSize = 16 * 1024;
  map = agdihost::IdeMemoryMap(small);
  ASSERT_EQ(map.size(), 4u); // no XDATA
  EXPECT_EQ(map[0].count, 0x4000u);

  // The staged KYRAM4 description: two banks.
  std::string staged = testsupport::StagedModule("Vantor8051");
  // The lower-case name still finds the description, and an unknown MCU gives an empty map.
  map = agdihost::McuMemoryMap(staged, "kyram4");
  ASSERT_GE(map.size(), 2u);
  EXPECT_EQ(map[1].address, 0xFF010000u);
  EXPECT_TRUE(agdihost::McuMemoryMap(staged, "NOSUCH").empty());
}

// A plain start declares nothing, while a debug start declares each range after the start's own
// texts, so the two AG_MemAtt lines come last.
TEST_F(HostTest, DebugStartDeclaresTheMapAfterTheStartOnly) {
  settings_.memory = {{0xFF000000u, 0x10000, 7}, {0xFF010000u, 0x10000, 7}};
  Make();
  ASSERT_TRUE(host_->Start(false).ok());
  Lines plain = recorder_.Take();
  EXPECT_EQ(std::count_if(plain.begin(), plain.end(),
                          [](const std::string& l) { return l.rfind("fake: AG_MemAtt", 0) == 0; }),
            0);
  host_->End();
  recorder_.Take();
  ASSERT_TRUE(host_->Start(true).ok());
  Lines debug = recorder_.Take();
  ASSERT_GE(debug.size(), 4u);
  EXPECT_EQ(debug[debug.size() - 2], "fake: AG_MemAtt 1 at 0xFF000000 count 0x10000 value 7");
  EXPECT_EQ(debug[debug.size() - 1], "fake: AG_MemAtt 1 at 0xFF010000 count 0x10000 value 7");
}

// The breakpoint is disabled so that the run finds no enabled record and blocks until the stop
// request.
TEST_F(HostTest, BreakpointChangesDuringARunWaitForItsEnd) {
  Make();
  ASSERT_TRUE(host_->Start(true).ok());
  int disabled = 0;
  ASSERT_EQ(host_->SetBreakpoint(0xFF000062u, 1, "", &disabled), Status::Ok);
  ASSERT_EQ(host_->EnableBreakpoint(disabled, false), Status::Ok);
  recorder_.Take();

  // With no enabled breakpoint the stand-in runs until the stop request.
  agdihost::RunOutcome outcome;
  std::thread run([&] { outcome = host_->Run(); });
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits until the run reports what it sees, which proves the run thread holds the call lock
  // before any change is asked for; the deadline stops a hung run from blocking the test forever.
  while (recorder_.Take().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2)); // "run sees ..."
  int added = 0;
  // Both changes are queued, because the run thread holds the call lock.
  EXPECT_EQ(host_->SetBreakpoint(0xFF000084u, 1, "", &added), Status::Deferred);
  EXPECT_EQ(host_->RemoveBreakpoint(disabled), Status::Deferred);
  // Gives a change that wrongly reached the driver time to show up among the texts.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Lines during = recorder_.Take();
  EXPECT_TRUE(during.empty()) << during.front(); // nothing reached the driver
  // Stop takes no lock, so it reaches the driver while Run still blocks.
  EXPECT_EQ(host_->Stop(), 1u);
  run.join();
  EXPECT_EQ(outcome.reason, StopReason::Stopped);
  EXPECT_EQ(outcome.pc, 0xFF000777u);

  Lines after = recorder_.Take();
  // The thread that releases the lock carries out the queued changes in the order they were asked
  // for: the set, its applied notice, then the removal.
  EXPECT_EQ(after, (Lines{"fake: AG_BreakFunc 1 at 0xFF000084",
                          "applied " + std::to_string(added) + " accepted",
                          "fake: AG_BreakFunc 2 at 0xFF000062"}));
  auto list = host_->Breakpoints();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, added);
  // The next run walks the changed list.
  outcome = host_->Run();
  EXPECT_EQ(outcome.reason, StopReason::Breakpoint);
  EXPECT_EQ(outcome.breakpoint, added);
  EXPECT_TRUE(
      Saw(recorder_.Take(), "fake: run sees [flags 0x10 address 0xFF000084 count 1 command -]"));
}

TEST_F(HostTest, IntentCallsReachTheDriverAsTheIdeMakesThem) {
  Make();
  ASSERT_TRUE(host_->Start(true).ok());
  uint8_t bytes[2] = {0x2A, 0x01};
  ASSERT_TRUE(host_->WriteMemory(agdihost::Space::Xdata, 0x300, bytes, 2).ok());
  uint8_t back[2] = {};
  ASSERT_TRUE(host_->ReadMemory(agdihost::Space::Xdata, 0x300, back, 2).ok());
  EXPECT_EQ(back[1], 0x01);
  // The PC is written untagged; reading it back gives a CODE-tagged address.
  ASSERT_TRUE(host_->WriteRegister(agdi::kRegPc, 0x84).ok());
  uint32_t pc = 0;
  ASSERT_TRUE(host_->ReadRegister(agdi::kRegPc, &pc).ok());
  EXPECT_EQ(pc, 0xFF000084u); // the PC goes over as a CODE address
  // From 0x84, three steps end at 0x87.
  EXPECT_EQ(host_->Step(3).pc, 0xFF000087u);
  EXPECT_EQ(host_->RunUntil(0xFF000100u).reason, StopReason::Reached);
  int id = 0;
  ASSERT_EQ(host_->SetBreakpoint(0xFF000062u, 2, "", &id), Status::Ok);
  EXPECT_EQ(host_->BreakpointState(0xFF000062u), agdi::kAttrBreakEnabled);
  ASSERT_EQ(host_->DisableAllBreakpoints(), Status::Ok);
  EXPECT_FALSE(host_->Breakpoints()[0].enabled);
  ASSERT_EQ(host_->RemoveAllBreakpoints(), Status::Ok);
  EXPECT_TRUE(host_->Breakpoints().empty());
  Lines seen = recorder_.Take();
  // Disabling all counts the one enabled record, and removing all then counts the one record left.
  EXPECT_TRUE(Saw(seen, "fake: AG_BpInfo 5 counted 1"));
  EXPECT_TRUE(Saw(seen, "fake: AG_BpInfo 6 counted 1"));
}

} // namespace
