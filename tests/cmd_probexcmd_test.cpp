// probexcmd end to end: the staged program, run from the staged folder, loads
// the staged Progapi, Hidwire and Packwright and programs the virtual probe.
// The chip's memories are then checked in the virtual probe's state file.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ChipState.h"
#include "MessageBoxLog.h"
#include "ProgrammerOutput.h"
#include "StagePaths.h"
#include "StagedLink.h"
#include "TempDir.h"
#include "TextLines.h"
#include "VirtualProbe.h"
#include "platform/EndpointServer.h"
#include "platform/Environment.h"
#include "platform/Process.h"

namespace {

using testsupport::ChipState;
using testsupport::ExpectLines;
using testsupport::kTimeLine;
using testsupport::Lines;
using testsupport::Pattern;
using testsupport::SplitLines;

// Deadline in milliseconds for every programmer run here. It is passed to RunAndCapture and bounds
// each Wait in the four-programmer test, so a run that hangs ends the case instead of the suite.
constexpr int kRunTimeoutMs = 90000;

// Fixture shared by all tests below: a temporary folder, the message box log kept in that folder,
// and at most one virtual probe whose chip lives in the folder's chip.state. dir_ is declared
// before boxes_, so it is built first and its path is ready when boxes_ is constructed.
class ProbexcmdTest : public testing::Test {
protected:
  void SetUp() override {}
  void TearDown() override { probe_.reset(); }

  // Assigning probe_ destroys any probe started before. The ASSERT inside this helper ends only
  // the helper, so the calling test carries on; the probe's log goes into the failure message.
  void StartProbe(const std::string& mcu, std::vector<std::string> extraArgs = {}) {
    testsupport::VirtualProbe::Options options;
    options.mcu = mcu;
    options.stateFile = dir_.File("chip.state");
    options.extraArgs = std::move(extraArgs);
    probe_ = std::make_unique<testsupport::VirtualProbe>(options);
    ASSERT_TRUE(probe_->Started()) << probe_->Log();
  }

  // Stops the probe (which must not have seen a protocol violation) and
  // returns the chip it leaves behind.
  ChipState StopProbe() {
    EXPECT_EQ(probe_->Stop(), 0) << probe_->Log();
    // The state file is read only after Stop, so it holds the chip as the probe left it. A chip
    // that was never changed can come back with empty memories, which the id and multi-probe tests
    // allow for.
    return testsupport::ReadChipState(dir_.File("chip.state"));
  }

  // Writes the bytes under the temporary folder and returns the full path, ready to follow -f or
  // -F.
  std::string WriteImage(const std::string& name, const std::string& bytes) {
    std::string path = dir_.File(name);
    testsupport::WriteFile(path, bytes);
    return path;
  }

  // By default runs the staged probexcmd; the missing-library test passes a lone copy instead. The
  // working directory is always the stage folder. A time-out is only an EXPECT, so the result and
  // whatever output was captured still reach the caller.
  platform::RunResult Run(const std::vector<std::string>& args,
                          const std::string& program = testsupport::StagedProgram("probexcmd")) {
    platform::RunResult result =
        platform::RunAndCapture(program, args, kRunTimeoutMs, testsupport::StageDir());
    EXPECT_FALSE(result.timedOut) << result.output;
    return result;
  }

  // Each entry is one message box: its title, a tab, then its text.
  Lines Boxes() { return boxes_.Boxes(); }

  testsupport::TempDir dir_{"cmd"};
  testsupport::MessageBoxLog boxes_{dir_.Path()};
  std::unique_ptr<testsupport::VirtualProbe> probe_;
};

// The identifier line printed right after the banner. It tells a KYRAM1 chip from a KYRAM4 one,
// and the multi-probe tests use it to see which probe answered.
const std::string kKyraM1Id = "ID is 0x4b590181";
const std::string kKyraM4Id = "ID is 0x4b590481";

// ---- The command line, before any probe is involved -------------------------

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  Lines output;
};

class ProbexcmdArgumentTest : public ProbexcmdTest,
                              public testing::WithParamInterface<ArgumentCase> {};

TEST_P(ProbexcmdArgumentTest, StopsBeforeLoadingTheApi) {
  // No probe at all: any attempt to reach one would fail with other output.
  platform::UnsetEnv("PROBEX_VIRTUAL");
  // A "<missing>" entry becomes a path in the temporary folder that is never written, so opening
  // it fails.
  std::vector<std::string> args;
  for (const std::string& a : GetParam().args)
    args.push_back(a == "<missing>" ? dir_.File("missing.bin") : a);
  platform::RunResult result = Run(args);
  EXPECT_EQ(result.exitCode, GetParam().exitCode);
  ExpectLines(SplitLines(result.output), GetParam().output);
  // These failures are printed only; none may raise a message box.
  EXPECT_TRUE(Boxes().empty());
}

// The short help as printed for -h; its last entry is the empty line that ends the text.
const Lines kHelp{
    "probexcmd can be used to program kyra serise mcu.Please select the options below to program",
    "for example , you want to program at address 0x1000 and use page erase(mcu page size is "
    "512), so you can enter the following command line : ",
    " .\\probexcmd.exe -s 0x1000 -PE 512 -f .\\xxx.bin ",
    "-INFO     Info program ",
    "-EEPROM   EEPROM program ",
    "-CE       Chip Erase ",
    "-PE       Page Erase  (This option must be followed by the following page size : 256 , 512 , "
    "1024 )",
    "-S        start address you want to program.",
    "-F        your file path ( Currently only bin files are supported )",
    "-H        this help ",
    ""};
// The long help for --HELP is the short help without its closing empty line, then three more
// option lines, then the empty line again. -F appears twice, once for each image form.
const Lines kLongHelp = [] {
  Lines lines(kHelp.begin(), kHelp.end() - 1);
  lines.push_back("-L        list the probes found: index, path, product ID, state, version (also "
                  "--list)");
  lines.push_back("-P        the probe to use: a path or an index from -L (also --probe; or set "
                  "PROBEX_PROBE)");
  lines.push_back("-F        also an Intel HEX file (.hex, .ihx): starts at its lowest address "
                  "unless -S, gaps 0xFF");
  lines.push_back("");
  return lines;
}();
const Lines kDiscern{"Can not discern parameters!!! Please re-input parameters."};
const Lines kBadPage{"Page Erase parameters are not supported!!! "};
const Lines kBadStart{"Startaddr is not supported!!! Please re-input startaddr."};

// The expected results pin down the parsing rules. Option names match whole and in any case (-h,
// -pe, -s). -H ends parsing, so later junk is ignored. The page size must be typed as a decimal
// 256, 512 or 1024, so 0x200 is refused. The start address is read as hex, so 10000 and 0x1000
// pass, while 10001, -1 and 0x100000000 are refused. The lambda names each instance after its
// case.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ProbexcmdArgumentTest,
    testing::Values(
        ArgumentCase{"NoArguments", {}, 1, {"No parameters ,Please give parameters to program. "}},
        ArgumentCase{"Help", {"-h"}, 0, kHelp},
        ArgumentCase{"HelpIgnoresWhatFollows", {"-PE", "512", "-H", "-bogus"}, 0, kHelp},
        ArgumentCase{"UnknownOption", {"-X"}, 1, kDiscern},
        ArgumentCase{"OptionNamesCompareWhole", {"-INFOX"}, 1, kDiscern},
        ArgumentCase{"BarePath", {"image.bin"}, 1, kDiscern},
        ArgumentCase{"PageSize128", {"-PE", "128"}, 1, kBadPage},
        ArgumentCase{"PageSizeTakenAsTyped", {"-pe", "0x200"}, 1, kBadPage},
        ArgumentCase{"Start10001", {"-S", "10001"}, 1, kBadStart},
        ArgumentCase{"StartNegative", {"-s", "-1"}, 1, kBadStart},
        ArgumentCase{"StartHuge", {"-S", "0x100000000"}, 1, kBadStart},
        // Accepted values are seen by the next option failing instead.
        ArgumentCase{"Start10000Accepted", {"-S", "10000", "-x"}, 1, kDiscern},
        ArgumentCase{"Start0xAccepted", {"-s", "0x1000", "-PE", "1024", "-x"}, 1, kDiscern},
        ArgumentCase{"MissingFile",
                     {"-F", "<missing>"},
                     1,
                     {"File Open Failed!", " Please Check your file path!",
                      "Can not read bin file!!! Please re-input bin path."}},
        ArgumentCase{"ProbeValueMissing",
                     {"-p"},
                     1,
                     {"Option -P needs a value!!! Please re-input parameters."}},
        ArgumentCase{"LongHelpAddsTheNewerOptions", {"--HELP"}, 0, kLongHelp},
        ArgumentCase{"PageSizeMissing",
                     {"-CE", "-PE"},
                     1,
                     {"Option -PE needs a value!!! Please re-input parameters."}},
        ArgumentCase{
            "StartMissing", {"-s"}, 1, {"Option -S needs a value!!! Please re-input parameters."}},
        ArgumentCase{"FileMissing",
                     {"-INFO", "-f"},
                     1,
                     {"Option -F needs a value!!! Please re-input parameters."}}),
    [](const testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

// Only the program is copied into an otherwise empty folder, so nothing it loads lies beside it.
// Run still starts it with the stage folder as working directory. The run must then print nothing,
// exit with 1 and report the failure in a message box.
TEST_F(ProbexcmdTest, MissingProgapiIsReportedInAMessageBox) {
  namespace fs = std::filesystem;
  std::string lonely = dir_.File("alone");
  fs::create_directories(lonely);
  std::string program = testsupport::Join(
      lonely, fs::path(testsupport::StagedProgram("probexcmd")).filename().string());
  fs::copy_file(testsupport::StagedProgram("probexcmd"), program);
  std::string image = WriteImage("image.bin", Pattern(16, 1));
  platform::RunResult result = Run({"-f", image}, program);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(Boxes(), (Lines{"Probex\tUSBDll is not exist!"}));
}

// No virtual probe runs and PROBEX_VIRTUAL is cleared, so discovery finds nothing. The banner
// still prints, followed by Device init failed and exactly one box.
TEST_F(ProbexcmdTest, NoProbeAttached) {
  platform::UnsetEnv("PROBEX_VIRTUAL");
  std::string image = WriteImage("image.bin", Pattern(16, 1));
  platform::RunResult result = Run({"-f", image});
  EXPECT_EQ(result.exitCode, 1);
  ExpectLines(SplitLines(result.output),
              {"----------Eeprom Programming----------", "Device init failed"});
  EXPECT_EQ(Boxes(), (Lines{"Vantor\tNo probex found!!!"}));
}

// ---- Programming the virtual probe ------------------------------------------

TEST_F(ProbexcmdTest, ChipEraseProgramsAndVerifies) {
  // KYRAM1 holds 16 KiB of code. With neither -CE nor -PE the run still erases the whole chip, as
  // the printed lines show. The 0x300 bytes at 0x200 fill 0x200 to 0x4FF, and every other byte
  // must read 0xFF.
  StartProbe("KYRAM1");
  const std::string image = Pattern(0x300, 2);
  platform::RunResult result = Run({"-s", "0x200", "-f", WriteImage("image.bin", image)});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  ExpectLines(SplitLines(result.output),
              {"----------Eeprom Programming----------", kKyraM1Id, "Start to erase chip",
               "Chip Erase Done!", "Program at address : 0x200  codesize : 0x300",
               "Rom Write Done!", "Rom Read Done!", "Verify ok", kTimeLine});
  ChipState chip = StopProbe();
  ASSERT_EQ(chip.code.size(), 16u * 1024);
  EXPECT_EQ(chip.code.substr(0x200, 0x300), image);
  EXPECT_EQ(chip.code.substr(0, 0x200), std::string(0x200, '\xFF'));
  EXPECT_EQ(chip.code.substr(0x500), std::string(chip.code.size() - 0x500, '\xFF'));
  EXPECT_TRUE(Boxes().empty());
}

// -s 3000 puts the old 0x100 bytes at 0x3000, far from the new 0x10-byte image at 0. That they
// read 0xFF afterwards shows -CE clears the whole chip, not just the image's span.
TEST_F(ProbexcmdTest, ChipEraseRemovesOldCodeEverywhere) {
  StartProbe("KYRAM1");
  ASSERT_EQ(Run({"-s", "3000", "-f", WriteImage("old.bin", Pattern(0x100, 3))}).exitCode, 0);
  ASSERT_EQ(Run({"-CE", "-f", WriteImage("new.bin", Pattern(0x10, 4))}).exitCode, 0);
  ChipState chip = StopProbe();
  ASSERT_EQ(chip.code.size(), 16u * 1024);
  EXPECT_EQ(chip.code.substr(0x3000, 0x100), std::string(0x100, '\xFF'));
}

// One page-erase run: its options, where the image starts, its size, and each page expected to be
// erased, written as the hex text the programmer prints without 0x.
struct PageCase {
  const char* name;
  std::vector<std::string> args;
  uint32_t start;
  size_t size;
  Lines pages;
};

class ProbexcmdPageEraseTest : public ProbexcmdTest,
                               public testing::WithParamInterface<PageCase> {};

TEST_P(ProbexcmdPageEraseTest, ErasesOnlyThePagesTheImageCovers) {
  StartProbe("KYRAM1");
  // Old code on both sides of the image's pages must survive.
  const std::string old = Pattern(0x2000, 5);
  // -s 0 with the default chip erase writes 0x2000 old bytes, covering every page the cases touch.
  ASSERT_EQ(Run({"-s", "0", "-f", WriteImage("old.bin", old)}).exitCode, 0);

  const std::string image = Pattern(GetParam().size, 6);
  std::vector<std::string> args = GetParam().args;
  args.push_back("-f");
  args.push_back(WriteImage("image.bin", image));
  platform::RunResult result = Run(args);
  EXPECT_EQ(result.exitCode, 0) << result.output;

  // The expected lines keep the programmer's spacing: a trailing space after "page", and a space
  // between "0x" and each page address.
  Lines expected{"----------Eeprom Programming----------", kKyraM1Id, "Start to erase page "};
  for (const std::string& page : GetParam().pages)
    expected.push_back("The current page is : 0x " + page);
  // std::hex prints the numbers in lower-case hex without 0x or leading zeros. Start 0x1100 and
  // size 0x100 therefore give "0x1100  codesize : 0x100"; the literals are unaffected.
  std::ostringstream address;
  address << std::hex << "Program at address : 0x" << GetParam().start << "  codesize : 0x"
          << GetParam().size;
  Lines tail{"Page Erase Done!", address.str(), "Rom Write Done!",
             "Rom Read Done!",   "Verify ok",   kTimeLine};
  expected.insert(expected.end(), tail.begin(), tail.end());
  ExpectLines(SplitLines(result.output), expected);

  ChipState chip = StopProbe();
  ASSERT_EQ(chip.code.size(), 16u * 1024);
  // first is the first erased page and end is one past the last, assuming 512-byte pages. For
  // TwoPages, the 0x300 bytes from 0x1000 end at 0x12FF, so pages 0x1000 and 0x1200 are erased and
  // end is 0x1400. Bytes 0x1300 to 0x13FF must then read 0xFF, and 0x1400 to 0x1FFF keep the old
  // code.
  const uint32_t first = std::stoul(GetParam().pages.front(), nullptr, 16);
  const uint32_t end = std::stoul(GetParam().pages.back(), nullptr, 16) + 0x200;
  // The five ranges, in order: old code before the first page, erased bytes before the image, the
  // image, erased bytes after it up to end, and old code from end to 0x2000.
  EXPECT_EQ(chip.code.substr(0, first), old.substr(0, first));
  EXPECT_EQ(chip.code.substr(first, GetParam().start - first),
            std::string(GetParam().start - first, '\xFF'));
  EXPECT_EQ(chip.code.substr(GetParam().start, image.size()), image);
  const uint32_t imageEnd = GetParam().start + uint32_t(image.size());
  EXPECT_EQ(chip.code.substr(imageEnd, end - imageEnd), std::string(end - imageEnd, '\xFF'));
  EXPECT_EQ(chip.code.substr(end, 0x2000 - end), old.substr(end, 0x2000 - end));
}

// OnePage keeps 0x1100 to 0x11FF inside the page at 0x1000. LastWins passes -PE 256, -CE and -PE
// 512 and still expects a 512-byte page erase, so the last erase option counts. Its 2 bytes at
// 0x11FF straddle a page boundary, so both 0x1000 and 0x1200 are erased.
INSTANTIATE_TEST_SUITE_P(
    Examples, ProbexcmdPageEraseTest,
    testing::Values(
        PageCase{"TwoPages", {"-pe", "512", "-s", "1000"}, 0x1000, 0x300, {"1000", "1200"}},
        PageCase{"OnePage", {"-PE", "512", "-S", "1100"}, 0x1100, 0x100, {"1000"}},
        PageCase{"LastWins",
                 {"-PE", "256", "-CE", "-PE", "512", "-S", "0x11ff"},
                 0x11FF,
                 2,
                 {"1000", "1200"}}),
    [](const testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// With both -INFO and -EEPROM given, the info area is programmed, with its own erase, write and
// read lines. The 0x80 bytes fill 0x40 to 0xBF of the 256-byte option memory.
TEST_F(ProbexcmdTest, InfoAreaWinsOverEeprom) {
  StartProbe("KYRAM4");
  const std::string image = Pattern(0x80, 7);
  platform::RunResult result =
      Run({"-INFO", "-EEPROM", "-s", "40", "-f", WriteImage("info.bin", image)});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  ExpectLines(SplitLines(result.output),
              {"----------Eeprom Programming----------", kKyraM4Id, "Info Erase Done.",
               "Program at address : 0x40  codesize : 0x80", "Info Write Done!", "Info Read Done!",
               "Verify ok", kTimeLine});
  ChipState chip = StopProbe();
  ASSERT_EQ(chip.option.size(), 256u);
  EXPECT_EQ(chip.option.substr(0x40, 0x80), image);
  // The EEPROM must still hold one byte value repeated throughout, whatever that value is.
  EXPECT_EQ(chip.eeprom, std::string(chip.eeprom.size(), chip.eeprom[0])) << "EEPROM untouched";
}

// The EEPROM area prints no erase step at all. The 0x123 bytes at 0x100 end at 0x222, inside the 1
// KiB EEPROM.
TEST_F(ProbexcmdTest, EepromAreaIsProgrammedWithoutErase) {
  StartProbe("KYRAM4");
  const std::string image = Pattern(0x123, 8);
  platform::RunResult result = Run({"-eeprom", "-S", "100", "-F", WriteImage("ee.bin", image)});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  ExpectLines(SplitLines(result.output),
              {"----------Eeprom Programming----------", kKyraM4Id,
               "Program at address : 0x100  codesize : 0x123", "Eeprom Write Done!",
               "Eeprom Read Done!", "Verify ok", kTimeLine});
  ChipState chip = StopProbe();
  ASSERT_EQ(chip.eeprom.size(), 1024u);
  EXPECT_EQ(chip.eeprom.substr(0x100, 0x123), image);
}

// A 70000-byte file on the 128 KiB KYRAM4 prints a code size of 0x10000. The first 65536 bytes
// land at 0, and the upper 64 KiB stay erased.
TEST_F(ProbexcmdTest, FileLongerThan64KiBContributesItsFirst64KiB) {
  StartProbe("KYRAM4");
  const std::string file = Pattern(70000, 9);
  platform::RunResult result = Run({"-f", WriteImage("big.bin", file)});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  ExpectLines(SplitLines(result.output),
              {"----------Eeprom Programming----------", kKyraM4Id, "Start to erase chip",
               "Chip Erase Done!", "Program at address : 0x0  codesize : 0x10000",
               "Rom Write Done!", "Rom Read Done!", "Verify ok", kTimeLine});
  ChipState chip = StopProbe();
  ASSERT_EQ(chip.code.size(), 128u * 1024);
  EXPECT_EQ(chip.code.substr(0, 65536), file.substr(0, 65536));
  EXPECT_EQ(chip.code.substr(65536), std::string(65536, '\xFF'));
}

// A first run leaves code at 0. -CE alone then still goes through write, read and verify with a
// code size of 0, and every byte ends as 0xFF.
TEST_F(ProbexcmdTest, WithoutAFileTheChipIsOnlyErased) {
  StartProbe("KYRAM1");
  ASSERT_EQ(Run({"-f", WriteImage("old.bin", Pattern(0x40, 10))}).exitCode, 0);
  platform::RunResult result = Run({"-CE"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  ExpectLines(SplitLines(result.output),
              {"----------Eeprom Programming----------", kKyraM1Id, "Start to erase chip",
               "Chip Erase Done!", "Program at address : 0x0  codesize : 0x0", "Rom Write Done!",
               "Rom Read Done!", "Verify ok", kTimeLine});
  ChipState chip = StopProbe();
  EXPECT_EQ(chip.code, std::string(16 * 1024, '\xFF'));
}

// ---- Failures on the probe --------------------------------------------------

struct VerifyCase {
  // Fault options for the probe, and the expected hex offset of the first byte that differs.
  const char* name;
  std::vector<std::string> simArgs;
  std::string failedAt;
};

class ProbexcmdVerifyTest : public ProbexcmdTest, public testing::WithParamInterface<VerifyCase> {};

TEST_P(ProbexcmdVerifyTest, ReportsTheFirstDifferingOffset) {
  StartProbe("KYRAM4", GetParam().simArgs);
  std::string image = Pattern(0x300, 11);
  image[0] = '\x5A'; // a programmed byte that a flipped low bit changes
  platform::RunResult result = Run({"-S", "1000", "-F", WriteImage("image.bin", image)});
  // Exit code 2 marks a failed verify, and no timing line follows the failure.
  EXPECT_EQ(result.exitCode, 2) << result.output;
  ExpectLines(SplitLines(result.output),
              {"----------Eeprom Programming----------", kKyraM4Id, "Start to erase chip",
               "Chip Erase Done!", "Program at address : 0x1000  codesize : 0x300",
               "Rom Write Done!", "Rom Read Done!",
               "Verify Failed at address 0x" + GetParam().failedAt});
}

// corrupt alone hits the first byte. corrupt=1234, with the image at 0x1000, is expected at 234,
// so the reported offset counts from the image start.
INSTANTIATE_TEST_SUITE_P(
    CorruptChip, ProbexcmdVerifyTest,
    testing::Values(VerifyCase{"FirstByte", {"--fault", "corrupt"}, "0"},
                    VerifyCase{"InTheMiddle", {"--fault", "corrupt=1234"}, "234"}),
    [](const testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.name); });

TEST_F(ProbexcmdTest, PageEraseWithTooLargeAPageSizeLeavesOldCodeAndFailsVerify) {
  // The chip's pages are 512 bytes: erasing with 1024 skips every second page.
  StartProbe("KYRAM4");
  // The old run leaves 0x800 zero bytes at 0x1000 to 0x17FF.
  ASSERT_EQ(Run({"-s", "1000", "-f", WriteImage("old.bin", std::string(0x800, '\0'))}).exitCode, 0);
  // With -PE 1024 only every second 512-byte page is erased, so the page at 0x1200 keeps its zeros
  // under the new 0x5A bytes. The first mismatch is at 0x1200, offset 0x200 from the start.
  platform::RunResult result =
      Run({"-PE", "1024", "-S", "1000", "-F", WriteImage("new.bin", std::string(0x800, '\x5A'))});
  EXPECT_EQ(result.exitCode, 2) << result.output;
  Lines output = SplitLines(result.output);
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output.back(), "Verify Failed at address 0x200");
}

// A read-back that brings nothing (the probe is gone at the read) must not
// verify, even for an image of bytes a cleared buffer would hold.
TEST_F(ProbexcmdTest, AReadBackThatDeliversNothingNeverVerifies) {
  // The probe is unplugged at the read command, so erase and write go through; verify must still
  // fail at offset 0.
  StartProbe("KYRAM1", {"--fault", "unplug=F4:0A"});
  platform::RunResult result = Run({"-F", WriteImage("zeros.bin", std::string(0x40, '\0'))});
  EXPECT_EQ(result.exitCode, 2) << result.output;
  Lines output = SplitLines(result.output);
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output.back(), "Verify Failed at address 0x0");
}

// An identifier read as all ones stops the run right after the banner with exit 1, before any
// erase or write.
TEST_F(ProbexcmdTest, UnreadableIdStopsTheRun) {
  StartProbe("KYRAM1", {"--fault", "id-ones"});
  platform::RunResult result = Run({"-f", WriteImage("image.bin", Pattern(16, 12))});
  EXPECT_EQ(result.exitCode, 1) << result.output;
  ExpectLines(SplitLines(result.output),
              {"----------Eeprom Programming----------", "ID Check Failed!"});
  // A chip that was never changed may have no state file yet.
  ChipState chip = StopProbe();
  // Empty code means no state file was written; otherwise all 16 KiB must still read 0xFF.
  if (!chip.code.empty()) {
    EXPECT_EQ(chip.code, std::string(16 * 1024, '\xFF')) << "nothing was erased or written";
  }
}

// ---- Several probes ---------------------------------------------------------

// Virtual probes side by side, each with its own chip and version text, all
// listed in PROBEX_VIRTUAL in the order given.
class ProbexcmdProbesTest : public ProbexcmdTest {
protected:
  // probes_ is emptied first. PROBEX_PROBE is then removed so a choice made in one test cannot
  // reach the next, and the base TearDown resets its own probe last.
  void TearDown() override {
    probes_.clear();
    platform::UnsetEnv("PROBEX_PROBE");
    ProbexcmdTest::TearDown();
  }

  // Probe i gets its own chip<i>.state file, plus the version text Version(i) appended after the
  // shared extra arguments. Once all probes have started, PROBEX_VIRTUAL lists their endpoints in
  // start order, which is the order of the indices that -P and -L use.
  void StartProbes(const std::vector<std::string>& mcus, std::vector<std::string> extraArgs = {}) {
    for (size_t i = 0; i < mcus.size(); ++i) {
      testsupport::VirtualProbe::Options options;
      options.mcu = mcus[i];
      options.stateFile = dir_.File("chip" + std::to_string(i) + ".state");
      options.extraArgs = extraArgs;
      options.extraArgs.insert(options.extraArgs.end(), {"--version", Version(i)});
      probes_.push_back(std::make_unique<testsupport::VirtualProbe>(options));
      ASSERT_TRUE(probes_.back()->Started()) << probes_.back()->Log();
    }
    SetVirtual({});
  }
  // Lists the probes' endpoints, then the extra paths.
  void SetVirtual(const std::vector<std::string>& extra) {
    // Every entry, the last one included, is followed by the platform's list separator. Probe
    // endpoints come first, so their indices stay 0, 1 and so on, with extra paths after them.
    std::string list;
    for (const auto& probe : probes_)
      list += probe->EndpointPath() + platform::EnvListSeparator();
    for (const auto& path : extra)
      list += path + platform::EnvListSeparator();
    platform::SetEnv("PROBEX_VIRTUAL", list);
  }
  // The index is part of the text: Version(1) is "KYRAM1.03.02.03.07", whatever chip that probe
  // simulates.
  static std::string Version(size_t i) { return "KYRAM" + std::to_string(i) + ".03.02.03.0" + "7"; }
  std::string Path(size_t i) const { return probes_[i]->EndpointPath(); }
  // A chip never changed may have no state file yet.
  static bool Untouched(const ChipState& chip) {
    // Empty code, as read when no state file exists, also counts as untouched, since
    // find_first_not_of finds nothing in it.
    return chip.code.find_first_not_of('\xFF') == std::string::npos;
  }
  ChipState StopAndRead(size_t i) {
    EXPECT_EQ(probes_[i]->Stop(), 0) << probes_[i]->Log();
    return testsupport::ReadChipState(dir_.File("chip" + std::to_string(i) + ".state"));
  }

  std::vector<std::unique_ptr<testsupport::VirtualProbe>> probes_;
};

TEST_F(ProbexcmdProbesTest, ListsEveryProbeWithItsProductIdAndVersion) {
  StartProbes({"KYRAM1", "KYRAM4"});
  // An endpoint nobody serves is listed too: the index of a probe must not
  // change because another one is unplugged.
  std::string gone = platform::DefaultEndpointPath(0x1D7F, 1, "gone-" + std::to_string(::time(0)));
  SetVirtual({gone});
  // All three spellings must print the same table: index, path, product ID, state and version,
  // separated by tabs. The unreachable entry ends with an empty version.
  for (const char* option : {"-L", "--list", "-l"}) {
    platform::RunResult result = Run({option});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    ExpectLines(SplitLines(result.output), {"0\t" + Path(0) + "\t0002\tready\t" + Version(0),
                                            "1\t" + Path(1) + "\t0002\tready\t" + Version(1),
                                            "2\t" + gone + "\t0001\tunreachable\t"});
  }
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(Untouched(StopAndRead(0))) << "listing changes no chip";
}

TEST_F(ProbexcmdProbesTest, ListingWithoutProbesFails) {
  // Without PROBEX_VIRTUAL, listing finds no probe, prints a single line and exits with 1.
  platform::UnsetEnv("PROBEX_VIRTUAL");
  platform::RunResult result = Run({"-L"});
  EXPECT_EQ(result.exitCode, 1);
  ExpectLines(SplitLines(result.output), {"No probex found!!!"});
}

TEST_F(ProbexcmdProbesTest, ProgramsTheChosenProbe) {
  StartProbes({"KYRAM1", "KYRAM4", "KYRAM1"});
  const std::string image = Pattern(0x240, 21);
  const std::string file = WriteImage("image.bin", image);
  struct Choice {
    std::vector<std::string> args;
    std::string env;
    size_t probe;
  };
  // Probe 1 is the only KYRAM4, so the ID line tells it from the others. Probes 0 and 2 are told
  // apart only by their final chips, each of which must hold the image.
  const Choice choices[] = {
      {{"-P", "1"}, "", 1},  {{"--probe", Path(2)}, "", 2},
      {{}, "1", 1},          // the environment variable alone
      {{"-p", "0"}, "2", 0}, // the option wins over the variable
      {{}, "", 0},           // no choice: the first probe found
  };
  for (const Choice& choice : choices) {
    // The variable persists between iterations, so each choice either sets it or clears it.
    if (choice.env.empty())
      platform::UnsetEnv("PROBEX_PROBE");
    else
      platform::SetEnv("PROBEX_PROBE", choice.env);
    std::vector<std::string> args = choice.args;
    args.insert(args.end(), {"-f", file});
    platform::RunResult result = Run(args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    Lines lines = SplitLines(result.output);
    ASSERT_GE(lines.size(), 2u) << result.output;
    // lines[1] is the ID line that follows the banner.
    EXPECT_EQ(lines[1], choice.probe == 1 ? kKyraM4Id : kKyraM1Id) << result.output;
  }
  EXPECT_EQ(StopAndRead(0).code.substr(0, image.size()), image);
  EXPECT_EQ(StopAndRead(1).code.substr(0, image.size()), image);
  EXPECT_EQ(StopAndRead(2).code.substr(0, image.size()), image);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ProbexcmdProbesTest, AChoiceThatNamesNoProbeFindsNone) {
  StartProbes({"KYRAM1"});
  const std::string file = WriteImage("image.bin", Pattern(0x10, 22));
  // Three bad choices: index 1 with a single probe, a real path with one character added, and -1.
  // Each must find no probe, so three boxes build up in the log, and the one probe stays
  // untouched.
  for (const std::string& choice : {std::string("1"), Path(0) + "x", std::string("-1")}) {
    platform::RunResult result = Run({"-P", choice, "-f", file});
    EXPECT_EQ(result.exitCode, 1) << choice;
    ExpectLines(SplitLines(result.output),
                {"----------Eeprom Programming----------", "Device init failed"});
  }
  EXPECT_EQ(Boxes(), Lines(3, "Vantor\tNo probex found!!!"));
  EXPECT_TRUE(Untouched(StopAndRead(0)));
}

TEST_F(ProbexcmdProbesTest, AProbeInUseIsNeitherTakenNorDisturbed) {
  StartProbes({"KYRAM1", "KYRAM4"});
  // This test process holds probe 0 open, as another programmer would.
  platform::SetEnv("PROBEX_PROBE", "0");
  testsupport::StagedLink holder;
  ASSERT_TRUE(holder.Ready());
  ASSERT_TRUE(holder.Open());
  platform::UnsetEnv("PROBEX_PROBE");

  platform::RunResult list = Run({"-L"});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  // A probe held open is listed as busy, with an empty version.
  ExpectLines(SplitLines(list.output), {"0\t" + Path(0) + "\t0002\tbusy\t",
                                        "1\t" + Path(1) + "\t0002\tready\t" + Version(1)});

  const std::string image = Pattern(0x100, 23);
  const std::string file = WriteImage("image.bin", image);
  // Naming the held probe fails exactly as if no probe were found.
  platform::RunResult chosen = Run({"-P", "0", "-f", file});
  EXPECT_EQ(chosen.exitCode, 1) << chosen.output;
  ExpectLines(SplitLines(chosen.output),
              {"----------Eeprom Programming----------", "Device init failed"});
  // Without a choice the first free probe is taken.
  platform::RunResult any = Run({"-f", file});
  EXPECT_EQ(any.exitCode, 0) << any.output;
  EXPECT_EQ(SplitLines(any.output).at(1), kKyraM4Id);

  // The holder's conversation went on undisturbed.
  uint8_t info[38] = {};
  // The holder's connection must still answer. The bytes from offset 4 of the reply, up to the
  // first zero, must be probe 0's version text.
  ASSERT_TRUE(holder.req->ReadCmd_bytes(0xF3, 0x00, info, sizeof info));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(info + 4)), Version(0));
  // The holder closes its device before probe 0 is stopped and checked.
  holder.dev->CloseLLDevice();
  EXPECT_TRUE(Untouched(StopAndRead(0)));
  EXPECT_EQ(StopAndRead(1).code.substr(0, image.size()), image);
}

TEST_F(ProbexcmdProbesTest, FourProgrammersAtOnceOnFourProbes) {
  StartProbes({"KYRAM4", "KYRAM4", "KYRAM4", "KYRAM4"});
  constexpr size_t kCount = 4;
  std::string images[kCount];
  // All four runs start before any is awaited, so they overlap, each on its own KYRAM4.
  platform::ChildProcess runs[kCount];
  for (size_t i = 0; i < kCount; ++i) {
    // Each image gets its own seed, 30 to 33, and is 0x4000 bytes long.
    images[i] = Pattern(0x4000, 30 + unsigned(i));
    // Two by index, two by path.
    std::string choice = i % 2 ? Path(i) : std::to_string(i);
    platform::ProcessOptions options;
    options.stdoutFile = dir_.File("run" + std::to_string(i) + ".out");
    // "=stdout" sends standard error into the same file, so each output file holds every line the
    // run printed.
    options.stderrFile = "=stdout";
    options.workingDir = testsupport::StageDir();
    ASSERT_TRUE(runs[i].Start(
        testsupport::StagedProgram("probexcmd"),
        {"-P", choice, "-F", WriteImage("image" + std::to_string(i) + ".bin", images[i])},
        options));
  }
  for (size_t i = 0; i < kCount; ++i) {
    // A run still going after kRunTimeoutMs ends the test.
    ASSERT_TRUE(runs[i].Wait(kRunTimeoutMs));
    std::string output = testsupport::ReadFile(dir_.File("run" + std::to_string(i) + ".out"));
    EXPECT_EQ(runs[i].ExitCode(), 0) << output;
    ExpectLines(SplitLines(output),
                {"----------Eeprom Programming----------", kKyraM4Id, "Start to erase chip",
                 "Chip Erase Done!", "Program at address : 0x0  codesize : 0x4000",
                 "Rom Write Done!", "Rom Read Done!", "Verify ok", kTimeLine});
  }
  for (size_t i = 0; i < kCount; ++i) {
    // Each chip must hold the image of the run that named it; the bytes past the image are not
    // checked.
    ChipState chip = StopAndRead(i);
    ASSERT_EQ(chip.code.size(), 128u * 1024) << i;
    EXPECT_EQ(chip.code.substr(0, images[i].size()), images[i]) << "chip " << i;
  }
  EXPECT_TRUE(Boxes().empty());
}

// ---- Intel HEX images ---------------------------------------------------------

// One record with its checksum; CR LF line ends, as the IDE writes them.
std::string Record(uint8_t type, uint16_t offset, const std::string& data) {
  // The bytes are the count, the offset's high and low bytes, the type, then the data. The count
  // is a single byte, so data longer than 255 bytes would wrap.
  std::string raw{static_cast<char>(data.size()), static_cast<char>(offset >> 8),
                  static_cast<char>(offset), static_cast<char>(type)};
  raw += data;
  uint8_t sum = 0;
  for (char b : raw)
    sum = static_cast<uint8_t>(sum + uint8_t(b));
  // The checksum is the two's complement of the byte sum, so all bytes of a record add up to 0
  // modulo 256. For type 1 with no data the bytes are 00 00 00 01, the sum is 1 and the checksum
  // is FF, which gives kEndRecord exactly.
  raw += static_cast<char>(-sum);
  static const char digits[] = "0123456789ABCDEF";
  std::string text = ":";
  // Each byte becomes two upper-case hex digits, high nibble first.
  for (char b : raw) {
    text += digits[uint8_t(b) >> 4];
    text += digits[uint8_t(b) & 0xF];
  }
  return text + "\r\n";
}
const std::string kEndRecord = ":00000001FF\r\n";

// An Intel HEX file or look-alike, the options placed before -F, and where and what the programmer
// must write.
struct HexCase {
  const char* name;
  std::string fileName;
  std::string text;
  std::vector<std::string> args; // before -F
  uint32_t start;                // where the image lands
  std::string image;             // what lands there
};

class ProbexcmdHexTest : public ProbexcmdTest, public testing::WithParamInterface<HexCase> {};

// Checks the printed address and size, the bytes at start, and that everything after the image
// still reads 0xFF.
TEST_P(ProbexcmdHexTest, ProgramsTheSpanOfTheRecords) {
  StartProbe("KYRAM4");
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"-F", WriteImage(GetParam().fileName, GetParam().text)});
  platform::RunResult result = Run(args);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  std::ostringstream address;
  address << std::hex << "Program at address : 0x" << GetParam().start << "  codesize : 0x"
          << GetParam().image.size();
  ExpectLines(SplitLines(result.output),
              {"----------Eeprom Programming----------", kKyraM4Id, "Start to erase chip",
               "Chip Erase Done!", address.str(), "Rom Write Done!", "Rom Read Done!", "Verify ok",
               kTimeLine});
  ChipState chip = StopProbe();
  ASSERT_EQ(chip.code.size(), 128u * 1024);
  EXPECT_EQ(chip.code.substr(GetParam().start, GetParam().image.size()), GetParam().image);
  EXPECT_EQ(chip.code.find_first_not_of('\xFF', GetParam().start + GetParam().image.size()),
            std::string::npos);
}

// Three data blocks of 0x20, 0x10 and 3 bytes.
const std::string kA = Pattern(0x20, 41), kB = Pattern(0x10, 42), kC = Pattern(3, 43);

// In IhxFromItsLowestAddress, kA covers 0x100 to 0x11F and kB starts at 0x140, so 0x20 bytes of
// 0xFF fill the gap and the image is 0x50 bytes from 0x100. In ExtendedAddressRecords, the type 2
// record moves the base to 0x1000, so kC lands at 0x1010; kB ends at 0xF10, leaving a 0x100-byte
// gap. -S 0 puts the 0x10 record at 0. A .bin name holding records is still read as hex.
INSTANTIATE_TEST_SUITE_P(
    Files, ProbexcmdHexTest,
    testing::Values(
        // SDCC writes records out of address order; the gap reads as erased.
        HexCase{"IhxFromItsLowestAddress",
                "app.ihx",
                Record(0, 0x0140, kB) + Record(0, 0x0100, kA) + kEndRecord,
                {},
                0x100,
                kA + std::string(0x20, '\xFF') + kB},
        HexCase{"StartAddressMovesTheImage",
                "app.hex",
                Record(0, 0x0100, kA) + Record(0, 0x0120, kB) + kEndRecord,
                {"-s", "3000"},
                0x3000,
                kA + kB},
        HexCase{"StartZeroKeepsTheImageAtZero",
                "app.hex",
                Record(0, 0x0010, kC) + kEndRecord,
                {"-S", "0"},
                0,
                kC},
        HexCase{"ExtendedAddressRecords",
                "app.hex",
                Record(4, 0, std::string("\0\0", 2)) + Record(0, 0x0F00, kB) +
                    Record(2, 0, std::string("\x01\x00", 2)) + Record(0, 0x0010, kC) + kEndRecord,
                {},
                0xF00,
                kB + std::string(0x100, '\xFF') + kC},
        HexCase{
            "ToldApartByContent", "image.bin", Record(0, 0x0200, kA) + kEndRecord, {}, 0x200, kA},
        // A binary image may start with ':' (an 8051 opcode) and stays binary.
        HexCase{"BinaryStartingWithAColon",
                "image.bin",
                ":\x02\x01\x0C" + kA,
                {},
                0,
                ":\x02\x01\x0C" + kA}),
    [](const testing::TestParamInfo<HexCase>& info) { return std::string(info.param.name); });

// A malformed file, and the reason expected in the single line the run prints.
struct HexFaultCase {
  const char* name;
  std::string fileName;
  std::string text;
  std::string fault; // after "Intel HEX file <path>, "
};

class ProbexcmdHexFaultTest : public ProbexcmdTest,
                              public testing::WithParamInterface<HexFaultCase> {};

TEST_P(ProbexcmdHexFaultTest, NamesTheLineAndStopsBeforeTheProbe) {
  // A probe is there: the run must stop before it is even opened.
  StartProbe("KYRAM1");
  std::string path = WriteImage(GetParam().fileName, GetParam().text);
  platform::RunResult result = Run({"-PE", "512", "-F", path});
  EXPECT_EQ(result.exitCode, 1) << result.output;
  // That one line is the whole output, with not even the banner, so the run stops before the probe
  // is opened.
  ExpectLines(SplitLines(result.output), {"Intel HEX file " + path + ", " + GetParam().fault +
                                          ". Please re-input file path."});
  EXPECT_TRUE(Boxes().empty());
  ChipState chip = StopProbe();
  EXPECT_EQ(chip.code.find_first_not_of('\xFF'), std::string::npos) << "nothing was erased";
}

// One valid record of 8 bytes at 0x100, placed first in several cases so the faults land on later
// lines.
const std::string kGood = Record(0, 0x0100, Pattern(8, 44));

// Checksum: the bytes 03 00 00 00 02 01 0C sum to 0x12, so the record needs 0xEE but says 0xEF.
// CountDoesNotMatch declares 5 bytes but carries 3. Beyond64KiB: type 4 with 00 01 raises the base
// to 0x10000. PastTheEnd: 3 bytes from 0xFFFE need 0x10000. Overlap: 0x200 to 0x203 and 0x202 to
// 0x203 first share 0x202.
INSTANTIATE_TEST_SUITE_P(
    Faults, ProbexcmdHexFaultTest,
    testing::Values(
        HexFaultCase{"Checksum", "app.hex", kGood + ":0300000002010CEF\r\n" + kEndRecord,
                     "line 2: checksum error (the record says 0xEF, its bytes need 0xEE)"},
        HexFaultCase{"NotHexDigits", "app.ihx",
                     kGood + kGood + ":03000000020G0CEE\r\n" + kEndRecord,
                     "line 3: not a hexadecimal digit"},
        HexFaultCase{"CountDoesNotMatch", "app.hex", ":0500000002010CEE\r\n" + kEndRecord,
                     "line 1: byte count 5 does not match the record"},
        HexFaultCase{"UnknownType", "app.hex", Record(6, 0, "ab") + kEndRecord,
                     "line 1: unknown record type 6"},
        HexFaultCase{"Beyond64KiB", "app.hex",
                     kGood + Record(4, 0, std::string("\0\1", 2)) + Record(0, 0, "x") + kEndRecord,
                     "line 3: address 0x10000 beyond the limit 0xFFFF"},
        HexFaultCase{"PastTheEndOfTheSegment", "app.hex", Record(0, 0xFFFE, "abc") + kEndRecord,
                     "line 1: record runs past the end of its 64 KiB segment"},
        HexFaultCase{"Overlap", "app.hex",
                     kGood + Record(0, 0x0200, "abcd") + Record(0, 0x0202, "ef") + kEndRecord,
                     "line 3: record overlaps the record of line 2 at 0x0202"},
        HexFaultCase{"NoEndRecord", "app.hex", kGood, "no end-of-file record"},
        // Named as Intel HEX but holding something else: not programmed raw.
        HexFaultCase{"BinaryNamedHex", "app.hex", std::string("\x02\x01\x0C\xFE", 4),
                     "line 1: not a record (no ':' at the start)"}),
    [](const testing::TestParamInfo<HexFaultCase>& info) { return std::string(info.param.name); });

} // namespace
