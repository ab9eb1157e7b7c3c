// Every fault the virtual probe can inject, at every probe command of a
// probexcmd run: the staged programmer, run from the staged folder, against
// the staged probexsim. Each case checks the exit status, every printed line
// and that no message box appears, that the run ends in bounded time, and that
// the next run programs the chip once the fault is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "ProgrammerOutput.h"
#include "StagePaths.h"
#include "TextLines.h"
#include "VirtualProbe.h"
#include "platform/Environment.h"
#include "platform/Process.h"

namespace {

using testsupport::ExpectLines;
using testsupport::kTimeLine;
using testsupport::Lines;
using testsupport::SplitLines;

// The longest case waits twice for an answer that never comes (2000 ms each,
// the request module's wait); far beyond that the run hangs.
constexpr int kRunDeadlineMs = 30000;
constexpr long long kRunBoundMs = 12000;

// A run that programs the 0x100-byte image at address 0.
const Lines kProgrammed = {"----------Eeprom Programming----------",
                           "ID is 0x4b590181",
                           "Start to erase chip",
                           "Chip Erase Done!",
                           "Program at address : 0x0  codesize : 0x100",
                           "Rom Write Done!",
                           "Rom Read Done!",
                           "Verify ok",
                           kTimeLine};
const Lines kIdFailed = {"----------Eeprom Programming----------", "ID Check Failed!"};

Lines VerifyFailedAt(const std::string& offset) {
  Lines lines(kProgrammed.begin(), kProgrammed.begin() + 7);
  lines.push_back("Verify Failed at address 0x" + offset);
  return lines;
}

enum class Recovery {
  SameProbe, // the fault fired once; the same probe serves the next run
  FreshProbe // a chip fault: a probe without it, on the same chip state
};

struct CmdFaultCase {
  std::string name;
  std::vector<std::string> simArgs;
  int exitCode;
  Lines output;
  Recovery recovery = Recovery::SameProbe;
};

// The commands of a code-area run with chip erase, in order.
struct Command {
  const char* name;
  const char* code;
};
const Command kCommands[] = {{"Enter", "F4:00"}, {"Id", "F4:02"},   {"Erase", "F4:03"},
                             {"Write", "F4:07"}, {"Read", "F4:0A"}, {"Leave", "F4:01"}};

// What each triggered fault does to a run at each command. A time-out or a
// wrong echo loses only the answer: the probe carried the command out. A
// bad report ID stops the host at the answer too. An unplugged probe carries
// out nothing more, and the run goes on against the gone probe; only the
// final leave may go unanswered, after the verify.
struct Expected {
  int exitCode;
  Lines output;
};
Expected ExpectedFor(const std::string& command, const std::string& fault) {
  bool unplug = fault == "unplug";
  if (command == "Id" || (command == "Enter" && unplug))
    return {1, kIdFailed}; // the identifier reads as 0
  if (command == "Read" || (unplug && command != "Leave"))
    return {2, VerifyFailedAt("0")}; // nothing was read back
  return {0, kProgrammed};           // the chip holds the image, verified
}

std::vector<CmdFaultCase> Cases() {
  std::vector<CmdFaultCase> cases;
  const char* const faults[] = {"timeout", "report-id", "wrong-echo", "unplug"};
  const char* const suffixes[] = {"Timeout", "ReportId", "WrongEcho", "Unplug"};
  for (const Command& c : kCommands)
    for (size_t f = 0; f < 4; ++f) {
      Expected e = ExpectedFor(c.name, faults[f]);
      cases.push_back({std::string(c.name) + suffixes[f],
                       {"--fault", std::string(faults[f]) + "=" + c.code},
                       e.exitCode,
                       e.output});
    }
  // A slow answer is a time-out only beyond the 2000 ms the module waits.
  cases.push_back({"ReadSlowBeyondTheWaitTime",
                   {"--fault", "slow=F4:0A", "--slow-delay", "2200"},
                   2,
                   VerifyFailedAt("0")});
  cases.push_back({"WriteSlowWithinTheWaitTime",
                   {"--fault", "slow=F4:07", "--slow-delay", "800"},
                   0,
                   kProgrammed});
  // Chip faults.
  cases.push_back({"IdZero", {"--fault", "id-zero"}, 1, kIdFailed, Recovery::FreshProbe});
  cases.push_back({"IdOnes", {"--fault", "id-ones"}, 1, kIdFailed, Recovery::FreshProbe});
  cases.push_back({"LockedIsOpenedByTheChipErase",
                   {"--fault", "locked"},
                   0,
                   kProgrammed,
                   Recovery::FreshProbe});
  cases.push_back({"StaysLocked",
                   {"--fault", "locked", "--fault", "stuck-lock"},
                   2,
                   VerifyFailedAt("0"),
                   Recovery::FreshProbe});
  cases.push_back(
      {"CorruptCell", {"--fault", "corrupt"}, 2, VerifyFailedAt("0"), Recovery::FreshProbe});
  return cases;
}

class CmdFaults : public testing::TestWithParam<CmdFaultCase> {
protected:
  void SetUp() override {
    dir_ = testsupport::MakeTempDir("cmd_fault");
    boxes_ = testsupport::Join(dir_, "boxes.log");
    image_ = testsupport::Join(dir_, "image.bin");
    // No byte is 0: a read-back that brought nothing differs at offset 0.
    std::string bytes(0x100, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>((0x5A ^ (i * 7)) | 1);
    testsupport::WriteFile(image_, bytes);
    platform::SetEnv("PROBEX_MSGBOX_LOG", boxes_);
  }
  void TearDown() override {
    if (probe_) {
      EXPECT_EQ(probe_->Stop(), 0) << "the host broke the protocol:\n" << probe_->Log();
      probe_.reset();
    }
    platform::UnsetEnv("PROBEX_MSGBOX_LOG");
  }

  void StartProbe(const std::vector<std::string>& simArgs) {
    if (probe_) {
      EXPECT_EQ(probe_->Stop(), 0) << probe_->Log();
      probe_.reset();
    }
    testsupport::VirtualProbe::Options o;
    o.stateFile = testsupport::Join(dir_, "chip.state");
    o.extraArgs = simArgs;
    probe_ = std::make_unique<testsupport::VirtualProbe>(o);
    ASSERT_TRUE(probe_->Started()) << probe_->Log();
  }

  platform::RunResult Program() {
    auto began = std::chrono::steady_clock::now();
    platform::RunResult result =
        platform::RunAndCapture(testsupport::StagedProgram("probexcmd"), {"-F", image_},
                                kRunDeadlineMs, testsupport::StageDir());
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - began)
                    .count();
    EXPECT_FALSE(result.timedOut) << "the run hangs:\n" << result.output;
    EXPECT_LT(took, kRunBoundMs) << result.output;
    return result;
  }

  std::unique_ptr<testsupport::VirtualProbe> probe_;
  std::string dir_, boxes_, image_;
};

TEST_P(CmdFaults, ExitStatusOutputAndTheNextRun) {
  const CmdFaultCase& c = GetParam();
  StartProbe(c.simArgs);
  platform::RunResult result = Program();
  EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
  ExpectLines(SplitLines(result.output), c.output);
  EXPECT_EQ(testsupport::ReadFile(boxes_), "");

  if (c.recovery == Recovery::FreshProbe)
    StartProbe({});
  result = Program();
  EXPECT_EQ(result.exitCode, 0) << result.output;
  ExpectLines(SplitLines(result.output), kProgrammed);
  EXPECT_EQ(testsupport::ReadFile(boxes_), "");
}

INSTANTIATE_TEST_SUITE_P(Programmer, CmdFaults, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
