// The staged Vantor8051, loaded by file name from a small test host, against
// the staged virtual probe over the real transport.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "DriverTestSupport.h"
#include "platform/FilePath.h"
#include "platform/MessageBox.h"

namespace drivertest {
namespace {

using testsupport::Join;

// Shared by every test in the suite, so SetUp resets its breakpoints, segments, device text and
// MCU name before each test instead of relying on a fresh object.
DriverHost* host = nullptr;

// The defaults give a strict KYRAM1 probe with product id 2; the StartStops cases pass product id
// 1 to reach the branches that refuse such a probe.
struct ProbeSetup {
  std::string mcu = "KYRAM1";
  std::vector<std::string> args;
  bool strict = true;
  uint16_t productId = 2;
};

class DriverStack : public ::testing::Test {
protected:
  // The working directory changes before the host is constructed, so the module loads with the
  // temporary directory already current, and relative paths such as Vantor/DebugSettings.ini land
  // there rather than in the runner's directory.
  static void SetUpTestSuite() {
    // The settings file lives below the current directory.
    std::filesystem::current_path(platform::PathFromAnsi(testsupport::MakeTempDir("driver_cwd")));
    host = new DriverHost(testsupport::StagedModule("Vantor8051"));
  }
  static void TearDownTestSuite() {
    delete host;
    host = nullptr;
  }

  // Runs before every test body, so each test starts from the same host state whatever the
  // previous test left behind.
  void SetUp() override {
    // A failed module load ends the test here, before any host call is made on a missing module.
    ASSERT_TRUE(host && host->Loaded());
    dir_ = testsupport::MakeTempDir("driver_stack");
    boxLog_ = Join(dir_, "boxes.txt");
    trace_ = Join(dir_, "trace.txt");
    // Message boxes are appended to this per-test file instead of being shown, and Boxes() reads
    // them back one line per box.
    platform::SetEnv("PROBEX_MSGBOX_LOG", boxLog_);
    // Cleared so that no preset box answer carries over from another test.
    platform::UnsetEnv("PROBEX_MSGBOX_ANSWER");
    host->ClearBreakpoints();
    host->segments.clear();
    host->deviceText = "Kyra 8051 series";
    host->mcuName = "KYRAM1";
    // Take discards the texts and counters gathered so far, so later checks see only this test's
    // output.
    host->Take();
  }
  // End and Take come before the probe is stopped, so the driver has finished its session first;
  // the probe's exit code must be 0 only for strict probes, and its log is printed when it is not.
  void TearDown() override {
    host->End();
    host->Take();
    if (probe_) {
      int code = probe_->Stop();
      if (strict_) {
        EXPECT_EQ(code, 0) << probe_->Log();
      }
      probe_.reset();
    }
    platform::UnsetEnv("PROBEX_MSGBOX_LOG");
    platform::UnsetEnv("PROBEX_MSGBOX_ANSWER");
  }

  // Every probe gets the trace file, a wait time of 300 and a CPU rate of 200000, with setup.args
  // appended after them; strict_ tells TearDown whether to check the exit code.
  void StartProbe(const ProbeSetup& setup = {}) {
    testsupport::VirtualProbe::Options o;
    o.mcu = setup.mcu;
    o.productId = setup.productId;
    o.strict = setup.strict;
    strict_ = setup.strict;
    o.extraArgs = {"--trace", trace_, "--wait-time", "300", "--cpu-hz", "200000"};
    o.extraArgs.insert(o.extraArgs.end(), setup.args.begin(), setup.args.end());
    probe_ = std::make_unique<testsupport::VirtualProbe>(o);
    // Inside a helper, a failed ASSERT returns only from StartProbe, so the calling test keeps
    // running unless it checks for fatal failures.
    ASSERT_TRUE(probe_->Started()) << probe_->Log();
  }
  // Bind(false) prepares a download session and Bind(true) a debug session; Start returns 0 on
  // success and 1 when the start is refused, as the StartStops cases expect.
  uint32_t Connect(bool debug) {
    host->Bind(debug);
    return host->Start();
  }
  Lines Boxes() { return testsupport::SplitLines(testsupport::ReadFile(boxLog_)); }
  // With details set, each command carries a summary such as "F4:07 param=0000 addr=0x0 len=9
  // inline=0/0", which VersionCases compares.
  Lines Commands(bool details = false) { return TraceCommands(trace_, details); }
  size_t CommandCount() { return Commands().size(); }

  // A flash download session, as the IDE runs one before debugging.
  void DownloadProgram(const std::vector<uint8_t>& program) {
    // A single piece at address 0.
    host->segments = {{0, program}};
    ASSERT_EQ(Connect(false), 0u);
    ASSERT_EQ(host->Download(), 0u);
    // Ends the download session and drops its output, so the debug start that follows begins with
    // an empty record.
    host->End();
    host->Take();
  }
  // Download the counting loop and start a debug session on it.
  void DebugSession(const ProbeSetup& setup = {}) {
    // The order is probe first, then download, then the debug start; a box log shown on failure
    // explains a refused start.
    StartProbe(setup);
    DownloadProgram(CountingLoop());
    ASSERT_EQ(Connect(true), 0u) << testsupport::ReadFile(boxLog_);
    host->Take();
  }

  // Returns 0 when regAcc leaves the value untouched.
  uint32_t Pc() {
    uint32_t pc = 0;
    host->regAcc(1, agdi::kRegPc, &pc);
    return pc;
  }
  uint8_t Acc() {
    uint8_t a = 0;
    host->regAcc(1, agdi::kRegAcc, &a);
    return a;
  }

  // Stays null in tests that never start a probe; TearDown skips the exit-code check then.
  std::unique_ptr<testsupport::VirtualProbe> probe_;
  bool strict_ = true;
  std::string dir_, boxLog_, trace_;
};

// ---- Start-up -----------------------------------------------------------------

struct StopCase {
  const char* name;
  // Without a probe the driver finds no device, which is what the NoProbe case expects.
  bool withProbe;
  ProbeSetup probe;
  // An empty device or MCU falls back to the fixture defaults "Kyra 8051 series" and "KYRAM1".
  std::string device, mcu;
  // The exact boxes expected, in order; empty means none may appear.
  Lines boxes;
  std::string printed = {}; // a text the output window must show ("" for none)
  std::string notSent = {}; // a command that must not reach the probe
};

class StartStops : public DriverStack, public ::testing::WithParamInterface<StopCase> {};

// Every case must refuse the start with 1, show exactly its boxes and open no register view.
TEST_P(StartStops, ShowTheirMessageAndReturn1) {
  const auto& c = GetParam();
  if (c.withProbe)
    StartProbe(c.probe);
  host->deviceText = c.device.empty() ? "Kyra 8051 series" : c.device;
  host->mcuName = c.mcu.empty() ? "KYRAM1" : c.mcu;
  EXPECT_EQ(Connect(true), 1u);
  EXPECT_EQ(Boxes(), c.boxes);
  auto seen = host->Take();
  if (!c.printed.empty()) {
    // The texts are joined, so the expected text is still found when it was printed in several
    // pieces.
    std::string all;
    for (const auto& t : seen.texts)
      all += t;
    EXPECT_NE(all.find(c.printed), std::string::npos) << all;
  }
  EXPECT_EQ(seen.registerViews, 0);
  // The trace exists only when a probe ran, so notSent is checked only then.
  if (c.withProbe && !c.notSent.empty()) {
    EXPECT_EQ(CountOf(Commands(), c.notSent), 0);
  }
}

// Two cases expect this box: product id 1 on a V3 model, and a V2 version string on a V3-only
// model.
const char* kV2NotSupported = "VANTOR\tProbex V2 does not support this mcu!\\n Please contact the "
                              "manufacturer for the lastest version.";

// Each test is named after its name field; ProductId1ForV2Model and V2OtherMcuSoftResetUnanswered
// expect no box, and the bootKICK case checks that F3:01 is never sent.
INSTANTIATE_TEST_SUITE_P(
    Driver, StartStops,
    ::testing::Values(
        StopCase{
            "NotKyra", false, {}, "Acme 8051", "", {"VANTOR\tPlease select Kyra serises MCU!"}},
        StopCase{"McuNotServed",
                 false,
                 {},
                 "",
                 "KYRAX9",
                 {"VANTOR\tNo supported Kyra Series MCU found.Please contact the manufacturer for "
                  "assistance."}},
        StopCase{"NoProbe", false, {}, "", "", {"VANTOR\tNo Probex Device Found!"}},
        StopCase{"ProductId1ForV3Model", true, {"KYRAM1", {}, true, 1}, "", "", {kV2NotSupported}},
        StopCase {
          "ProductId1ForV2Model", true, {"KYRAV2A", {}, true, 1}, "", "KYRAV2A", {},
#if defined(_WIN32)
              ""
#else
              "Fwtool.exe must be run on Windows"
#endif
        },
        StopCase{"V2ProbeForV3OnlyModel",
                 true,
                 {"KYRAM1", {"--version", "KYRAM1.01.02.01"}},
                 "",
                 "",
                 {kV2NotSupported}},
        StopCase{"V2OtherMcuSoftResetAnswered",
                 true,
                 {"KYRAV2A", {"--version", "KYRAV2B.01.02.01", "--soft-reset", "answer"}},
                 "",
                 "KYRAV2A",
                 {"VANTOR\tSoft Reset Failed!"}},
        StopCase{"V2OtherMcuSoftResetUnanswered",
                 true,
                 {"KYRAV2A", {"--version", "KYRAV2B.01.02.01", "--soft-reset", "pid1"}},
                 "",
                 "KYRAV2A",
                 {}},
        StopCase{"V3OtherMcuSoftResetAnswered",
                 true,
                 {"KYRAM1", {"--version", "KYRAM2.03.03.03.01", "--soft-reset", "answer"}},
                 "",
                 "",
                 {"VANTOR\tSoft Reset Failed!"}},
        StopCase{"V3BootkickAnyCaseGetsNoSoftReset",
                 true,
                 {"KYRAM1", {"--version", "bootKICK.03.00.00", "--soft-reset", "answer"}},
                 "",
                 "",
                 {},
                 "",
                 "F3:01"},
        StopCase{"PowerRefused",
                 true,
                 {"KYRAM1", {"--fault", "wrong-echo=F3:02"}},
                 "",
                 "",
                 {"VANTOR\tFailed to change the power voltage!"}},
        StopCase{"ClockRefused",
                 true,
                 {"KYRAM1", {"--fault", "wrong-echo=F3:04"}},
                 "",
                 "",
                 {"VANTOR\tFailed to change the frequency!"}},
        StopCase{"InformationReadFails",
                 true,
                 {"KYRAM1", {"--fault", "wrong-echo=F3:00"}},
                 "",
                 "",
                 {"VANTOR\tGet Probex Infomation Failed!"},
                 "",
                 "F5:00"}),
    [](const auto& info) { return std::string(info.param.name); });

// A lower-case MCU name still starts with no box and one register view.
TEST_F(DriverStack, LowerCaseMcuNameIsLookedUpInUpperCase) {
  StartProbe();
  host->mcuName = "kyram1";
  EXPECT_EQ(Connect(false), 0u);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(host->Take().registerViews, 1);
}

// The probe answers F5:00 wrongly, so debug entry fails, the link is declared lost once, and one
// text and one box appear; the same probe process then serves a second, successful start.
TEST_F(DriverStack, AStartWhileLostShowsTheErrorThenTheNextStartRuns) {
  StartProbe({"KYRAM1", {"--fault", "wrong-echo=F5:00"}});
  EXPECT_EQ(Connect(true), 1u);
  auto seen = host->Take();
  EXPECT_EQ(seen.lostNotices, 1);
  EXPECT_EQ(seen.texts, (Lines{"Enter DebugMode Failed."}));
  EXPECT_EQ(Boxes(), (Lines{"ERROR\tParameter is invaild! Or Target mcu is lost.\\n"}));
  // Everything was released: the next start loads the libraries again.
  EXPECT_EQ(Connect(true), 0u);
  EXPECT_EQ(host->Take().registerViews, 1);
}

// ---- Version, banner, download -----------------------------------------------

struct VersionCase {
  // Used as the test name and as the expected upper-case MCU in the banner.
  const char* name;
  std::string mcu;
  std::string version;
  Lines banner;           // the lines after the first five
  std::string firstWrite; // summary of the first code write, "" when none is sent
  bool runs;              // "Application is running...\n"
};

class VersionCases : public DriverStack, public ::testing::WithParamInterface<VersionCase> {};

// The first five banner lines are fixed, the lines after them depend on the version, and the first
// F4:07 command shows which download kind was chosen.
TEST_P(VersionCases, BannerAndDownloadKind) {
  const auto& c = GetParam();
  ProbeSetup setup{c.mcu, {"--version", c.version}};
  StartProbe(setup);
  host->mcuName = c.mcu;
  auto program = CountingLoop();
  // Two pieces: a span covers both, ranges send them apart.
  host->segments = {{0x0000, program}, {0x0100, program}};
  ASSERT_EQ(Connect(false), 0u) << testsupport::ReadFile(boxLog_);
  host->Take();
  EXPECT_EQ(host->Download(), 0u) << testsupport::ReadFile(boxLog_);
  auto seen = host->Take();
  ASSERT_GE(seen.downloadTexts.size(), 5u);
  // The expected MCU line is the version text up to the first dot, upper-cased, so
  // "kyram1.03.02.03.07" gives "KYRAM1".
  std::string mcu = c.version.substr(0, c.version.find('.'));
  for (auto& ch : mcu)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(seen.downloadTexts[0], "*** Vantor Probex Plug-in Version : V3.001 *** \n");
  EXPECT_EQ(seen.downloadTexts[1], "MCU              :            " + mcu + " \n");
  EXPECT_EQ(seen.downloadTexts[2], c.mcu == "KYRAV2A" ? "ROM Size         :            16 KB\n"
                                                      : "ROM Size         :            16 KB\n");
  EXPECT_EQ(seen.downloadTexts[3], "XRAM Size        :            256 Byte\n");
  EXPECT_EQ(seen.downloadTexts[4], c.mcu == "KYRAV2A" ? "Breakpoint       :            2  \n"
                                                      : "Breakpoint       :            4  \n");
  // Takes at most c.banner.size() lines after the first five; shorter output gives a shorter
  // vector that fails the comparison instead of reading past the end.
  Lines banner(seen.downloadTexts.begin() + 5,
               seen.downloadTexts.begin() + 5 +
                   std::min(c.banner.size(), seen.downloadTexts.size() - 5));
  EXPECT_EQ(banner, c.banner);
  std::string first;
  for (const auto& cmd : Commands(true))
    if (cmd.rfind("F4:07", 0) == 0) {
      first = cmd;
      break;
    }
  EXPECT_EQ(first, c.firstWrite);
  bool running = false;
  for (const auto& t : seen.texts)
    running |= t == "Application is running...\n";
  EXPECT_EQ(running, c.runs);
  EXPECT_TRUE(Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Driver, VersionCases,
    ::testing::Values(VersionCase{"V3FullDownload",
                                  "KYRAM1",
                                  "KYRAM1.03.03.03.01",
                                  {"Probex Version    :            03.03.03.01 \n",
                                   "Power Voltage    :            5.000000 V\n",
                                   "Clk Speed        :            FULL SPEED \n"},
                                  "F4:07 param=0000 addr=0x0 len=9 inline=0/0",
                                  true},
                      VersionCase{"V3SimpleDownload",
                                  "KYRAM1",
                                  "kyram1.03.02.03.07",
                                  {"Probex Version    :            03.02.03.07 \n",
                                   "Power Voltage    :            5.000000 V\n",
                                   "Clk Speed        :            FULL SPEED \n"},
                                  "F4:07 param=0000 addr=0x0 len=256 inline=0/0",
                                  false},
                      VersionCase{"V2SimpleDownload",
                                  "KYRAV2A",
                                  "KYRAV2A.01.02.01",
                                  {"Probex Version    :            01.02.01 \n"},
                                  "F4:07 param=0000 addr=0x0 len=256 inline=0/0",
                                  false},
                      VersionCase{"NoDownloadKind",
                                  "KYRAM1",
                                  "KYRAM1.03.01.03.01",
                                  {"Probex Version    :            03.01.03.01 \n"},
                                  "",
                                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// A version that selects no download kind, with no segments, makes Download return 1 without any
// box.
TEST_F(DriverStack, DownloadWithoutSegmentsAndNoKindFailsSilently) {
  StartProbe({"KYRAM1", {"--version", "KYRAM1.03.01.03.01"}});
  ASSERT_EQ(Connect(false), 0u);
  EXPECT_EQ(host->Download(), 1u);
  EXPECT_TRUE(Boxes().empty());
}

// "ABC" has no dots, so the start sends neither F5:00 nor F3:02 and still returns 0 with no box.
TEST_F(DriverStack, VersionWithoutDotsEntersNoGeneration) {
  StartProbe({"KYRAM1", {"--version", "ABC"}});
  EXPECT_EQ(Connect(true), 0u);
  EXPECT_EQ(CountOf(Commands(), "F5:00"), 0);
  EXPECT_EQ(CountOf(Commands(), "F3:02"), 0);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(DriverStack, LowSpeedAnd3V3AppearInTheBanner) {
  StartProbe();
  std::filesystem::create_directories("Vantor");
  testsupport::WriteFile(Join("Vantor", "DebugSettings.ini"), "[Option]\nVDD=0\nClkfrequency=1\n");
  host->segments = {{0, CountingLoop()}};
  ASSERT_EQ(Connect(false), 0u);
  host->Take();
  ASSERT_EQ(host->Download(), 0u);
  auto seen = host->Take();
  // The file is removed so that later tests in the same directory read default settings.
  std::filesystem::remove(Join("Vantor", "DebugSettings.ini"));
  ASSERT_GE(seen.downloadTexts.size(), 8u);
  EXPECT_EQ(seen.downloadTexts[6], "Power Voltage    :            3.300000 V\n");
  EXPECT_EQ(seen.downloadTexts[7], "Clk Speed        :            LOW SPEED \n");
}

// ---- Debug entry ------------------------------------------------------------------

class DebugEntry : public DriverStack, public ::testing::WithParamInterface<const char*> {};

// Commands recorded before the debug start belong to the download, so only the slice after them is
// checked: F5:20 and F5:21 are sent once each on KYRAM1 and never on KYRAV2A, and F5:17 at least
// once.
TEST_P(DebugEntry, UploadsKind3OnV3AndKind2OnV2) {
  std::string mcu = GetParam();
  host->mcuName = mcu;
  StartProbe({mcu, {}});
  DownloadProgram(CountingLoop());
  size_t before = CommandCount();
  ASSERT_EQ(Connect(true), 0u) << testsupport::ReadFile(boxLog_);
  Lines all = Commands();
  // The count is cast to a signed type for iterator arithmetic.
  Lines session(all.begin() + static_cast<long>(before), all.end());
  bool v2 = mcu == "KYRAV2A";
  EXPECT_EQ(CountOf(session, "F5:20"), v2 ? 0 : 1);
  EXPECT_EQ(CountOf(session, "F5:21"), v2 ? 0 : 1);
  EXPECT_GE(CountOf(session, "F5:17"), 1);
  auto seen = host->Take();
  EXPECT_EQ(seen.registerViews, 1);
  Lines expected = {"ID Check Done.\n", "Rom Read Done: 0 bytes read.\n", "Rom Read Done.\n"};
  EXPECT_EQ(seen.texts, expected);
  // Code reads come from the uploaded copy.
  size_t quiet = CommandCount();
  EXPECT_EQ(host->ReadBytes(0xFF000000, 9), CountingLoop());
  EXPECT_EQ(CommandCount(), quiet);
}

INSTANTIATE_TEST_SUITE_P(Driver, DebugEntry, ::testing::Values("KYRAM1", "KYRAV2A"));

// Both probes are non-strict because their start is refused; each box list ends with the
// lost-target box that follows the specific message.
TEST_F(DriverStack, IdentifierMismatchAndProtectionStopTheStart) {
  struct {
    std::vector<std::string> args;
    Lines boxes;
  } cases[] = {
      {{"--fault", "id=1234"},
       {"ERROR\tID Check Failed\\n Device ID is  0x1234",
        "ERROR\tParameter is invaild! Or Target mcu is lost.\\n"}},
      {{"--locked"},
       {"ERROR\tRom is Encrypted.\\n Please unlock your rom first for debug.",
        "ERROR\tParameter is invaild! Or Target mcu is lost.\\n"}},
  };
  for (const auto& c : cases) {
    StartProbe({"KYRAM1", c.args, false});
    // Removing the log leaves only this iteration's boxes in it.
    std::filesystem::remove(boxLog_);
    EXPECT_EQ(Connect(true), 1u);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(CountOf(Commands(), "F5:17"), 0); // no code was read
    EXPECT_EQ(host->Take().lostNotices, 1);
    // Each case stops and releases its own probe, so the next case starts a fresh one and TearDown
    // finds probe_ null.
    probe_->Stop();
    probe_.reset();
  }
}

} // namespace
} // namespace drivertest
