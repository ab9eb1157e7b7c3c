// The staged Vantor8051, loaded by file name from a small test host, against
// the staged virtual probe over the real transport.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "DriverTestSupport.h"
#include "MessageBoxLog.h"
#include "TempDir.h"
#include "platform/FilePath.h"
#include "platform/MessageBox.h"

namespace drivertest {
namespace {

using testsupport::Join;

// One driver host serves every test of the suite: it is created in SetUpTestSuite and deleted in
// TearDownTestSuite. Because it is shared, SetUp must reset whatever a previous test left on it.
DriverHost* host = nullptr;

// Options for one virtual probe. Tests brace-initialise it in field order {mcu, args, strict,
// productId}, so {"KYRAM1", {}, true, 1} changes only the product id.
struct ProbeSetup {
  std::string mcu = "KYRAM1";
  std::vector<std::string> args;
  // Copied into strict_ by StartProbe, so TearDown demands a zero exit code from the probe only in
  // strict mode; the identifier and protection cases pass false.
  bool strict = true;
  uint16_t productId = 2;
};

class DriverStack : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    host = drivertest::NewSuiteDriverHost("driver_cwd");
  }
  static void TearDownTestSuite() {
    delete host;
    host = nullptr;
  }

  // Resets the shared host for this test: the canned box answer, breakpoints, segments, device
  // text and MCU name. Take then drains everything recorded so far, so each test sees only its own
  // boxes, texts and notices.
  void SetUp() override {
    ASSERT_TRUE(host && host->Loaded());
    // dir_ is a fresh temporary folder for each fixture instance, so each test gets its own trace.
    trace_ = dir_.File("trace.txt");
    // Only InitCodesDiscoveryAndTheMenu sets an answer. Removing it here and in TearDown keeps
    // later tests from inheriting "ok" or "cancel".
    platform::UnsetEnv("PROBEX_MSGBOX_ANSWER");
    host->ClearBreakpoints();
    host->segments.clear();
    host->deviceText = "Kyra 8051 series";
    host->mcuName = "KYRAM1";
    host->Take();
  }
  // End runs before the probe is stopped, so any leave command reaches a live probe. Take then
  // discards what End reported.
  void TearDown() override {
    host->End();
    host->Take();
    if (probe_) {
      // A nonzero exit code counts as a failure only when the probe was started strict.
      int code = probe_->Stop();
      if (strict_) {
        EXPECT_EQ(code, 0) << probe_->Log();
      }
      probe_.reset();
    }
    platform::UnsetEnv("PROBEX_MSGBOX_ANSWER");
  }

  // Unlike the fault matrix, no state file is given and an older probe is not stopped here.
  // Assigning probe_ destroys the previous object, and tests that need a second probe stop and
  // reset the first themselves.
  void StartProbe(const ProbeSetup& setup = {}) {
    testsupport::VirtualProbe::Options o;
    o.mcu = setup.mcu;
    o.productId = setup.productId;
    o.strict = setup.strict;
    strict_ = setup.strict;
    o.extraArgs = {"--trace", trace_, "--wait-time", "300", "--cpu-hz", "200000"};
    // The setup's arguments (faults, --version, --soft-reset, --locked) come after the fixed ones.
    o.extraArgs.insert(o.extraArgs.end(), setup.args.begin(), setup.args.end());
    probe_ = std::make_unique<testsupport::VirtualProbe>(o);
    ASSERT_TRUE(probe_->Started()) << probe_->Log();
  }
  // Bind chooses a debug or a download-only session, and Start runs the driver's start-up. It
  // returns 0 when the session came up and 1 when a start stopped with a message.
  uint32_t Connect(bool debug) {
    host->Bind(debug);
    return host->Start();
  }
  // Boxes reads the message box log, and Commands reads the probe's trace. With details, each line
  // looks like "F5:0F param=0000 addr=0xF0 len=16 inline=0/0"; without, it is just the command,
  // such as "F5:09".
  Lines Boxes() { return boxes_.Boxes(); }
  Lines Commands(bool details = false) { return TraceCommands(trace_, details); }
  // Tests take this count as a baseline before an action and compare it afterwards, to prove that
  // the action asked the probe nothing.
  size_t CommandCount() { return Commands().size(); }

  // A flash download session, as the IDE runs one before debugging.
  void DownloadProgram(const std::vector<uint8_t>& program) {
    // The whole program is one segment at address 0. End and Take close the download session, so
    // the next Connect starts from scratch.
    host->segments = {{0, program}};
    ASSERT_EQ(Connect(false), 0u);
    ASSERT_EQ(host->Download(), 0u);
    host->End();
    host->Take();
  }
  // Download the counting loop and start a debug session on it.
  void DebugSession(const ProbeSetup& setup = {}) {
    // The order matters: the probe must run before the download, and the code must be in flash
    // before the debug start uploads it. The final Take hides the start's texts from the test.
    StartProbe(setup);
    DownloadProgram(CountingLoop());
    ASSERT_EQ(Connect(true), 0u) << testsupport::ReadFile(boxes_.Path());
    host->Take();
  }

  // The PC comes back with the code space prefix, so the first instruction of the loop reads as
  // 0xFF000000.
  uint32_t Pc() {
    uint32_t pc = 0;
    host->regAcc(agdi::kRegRead, agdi::kRegPc, &pc);
    return pc;
  }
  uint8_t Acc() {
    uint8_t a = 0;
    host->regAcc(agdi::kRegRead, agdi::kRegAcc, &a);
    return a;
  }

  // Members are built in declaration order. dir_ must exist before boxes_, which is given
  // dir_.Path(), and SetUp takes trace_ from dir_.
  testsupport::TempDir dir_{"driver_stack"};
  testsupport::MessageBoxLog boxes_{dir_.Path()};
  std::string trace_;
  std::unique_ptr<testsupport::VirtualProbe> probe_;
  bool strict_ = true;
};

// ---- Start-up -----------------------------------------------------------------

struct StopCase {
  // name is also the test name. When withProbe is false no probe is started, so the start must
  // stop before any command is sent.
  const char* name;
  bool withProbe;
  ProbeSetup probe;
  std::string device, mcu;
  Lines boxes;
  // Checked against all texts joined together, so a match may cross text boundaries.
  std::string printed = {}; // a text the output window must show ("" for none)
  // Checked only when a probe ran, because without one there is no trace.
  std::string notSent = {}; // a command that must not reach the probe
};

// Parameterised form of the fixture for start-ups that must fail.
class StartStops : public DriverStack, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StartStops, ShowTheirMessageAndReturn1) {
  const auto& c = GetParam();
  if (c.withProbe)
    StartProbe(c.probe);
  // Empty device or MCU fields fall back to the values SetUp gave the host.
  host->deviceText = c.device.empty() ? "Kyra 8051 series" : c.device;
  host->mcuName = c.mcu.empty() ? "KYRAM1" : c.mcu;
  // Every case in this table is a debug start, and each must return 1.
  EXPECT_EQ(Connect(true), 1u);
  EXPECT_EQ(Boxes(), c.boxes);
  auto seen = host->Take();
  if (!c.printed.empty()) {
    std::string all;
    for (const auto& t : seen.texts)
      all += t;
    EXPECT_NE(all.find(c.printed), std::string::npos) << all;
  }
  // Only a start that succeeds registers the register view; LowerCaseMcuNameIsLookedUpInUpperCase
  // sees 1.
  EXPECT_EQ(seen.registerViews, 0);
  if (c.withProbe && !c.notSent.empty()) {
    EXPECT_EQ(CountOf(Commands(), c.notSent), 0);
  }
}

// The message expected both for product id 1 with a KYRAM1 chip and for a version string from the
// older generation on a KYRAM1.
const char* kV2NotSupported = "VANTOR\tProbex V2 does not support this mcu!\\n Please contact the "
                              "manufacturer for the lastest version.";

// The first three cases stop on the host's own settings without a probe. The product id cases set
// the fourth ProbeSetup field to 1. The soft reset cases differ only in whether the probe answers:
// an answer shows "Soft Reset Failed!", while "pid1" leaves no box. The mixed-case "bootKICK"
// version must never send F3:01. The last three aim a wrong echo at the power, clock and
// information commands. InformationReadFails must also never reach F5:00.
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

// A lower-case MCU name is accepted: the download-only start returns 0, shows no box and registers
// one register view.
TEST_F(DriverStack, LowerCaseMcuNameIsLookedUpInUpperCase) {
  StartProbe();
  host->mcuName = "kyram1";
  EXPECT_EQ(Connect(false), 0u);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(host->Take().registerViews, 1);
}

// The wrong echo fires once on the F5:00 debug entry. The start returns 1, reports one lost
// connection and one box, and prints the entry text. The same probe then serves a second start
// that succeeds.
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
  const char* name;
  std::string mcu;
  std::string version;
  // Compared with as many lines after the fifth as the case lists; the four cases expect one or
  // three lines.
  Lines banner;           // the lines after the first five
  std::string firstWrite; // summary of the first code write, "" when none is sent
  bool runs;              // "Application is running...\n"
};

class VersionCases : public DriverStack, public ::testing::WithParamInterface<VersionCase> {};

// One download per version string. The checks cover the banner lines, the first F4:07 code write,
// whether the application is reported running, and that no box is shown.
TEST_P(VersionCases, BannerAndDownloadKind) {
  const auto& c = GetParam();
  ProbeSetup setup{c.mcu, {"--version", c.version}};
  StartProbe(setup);
  host->mcuName = c.mcu;
  auto program = CountingLoop();
  // Two pieces: a span covers both, ranges send them apart.
  host->segments = {{0x0000, program}, {0x0100, program}};
  ASSERT_EQ(Connect(false), 0u) << testsupport::ReadFile(boxes_.Path());
  host->Take();
  EXPECT_EQ(host->Download(), 0u) << testsupport::ReadFile(boxes_.Path());
  auto seen = host->Take();
  ASSERT_GE(seen.downloadTexts.size(), 5u);
  // The MCU line shows the version string up to its first dot, in upper case: "kyram1.03.02.03.07"
  // gives "KYRAM1".
  std::string mcu = c.version.substr(0, c.version.find('.'));
  for (auto& ch : mcu)
    ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(seen.downloadTexts[0], "*** Vantor Probex Plug-in Version : V3.001 *** \n");
  EXPECT_EQ(seen.downloadTexts[1], "MCU              :            " + mcu + " \n");
  EXPECT_EQ(seen.downloadTexts[2], c.mcu == "KYRAV2A" ? "ROM Size         :            16 KB\n"
                                                      : "ROM Size         :            16 KB\n");
  EXPECT_EQ(seen.downloadTexts[3], "XRAM Size        :            256 Byte\n");
  // The breakpoint count shown is 2 for KYRAV2A and 4 otherwise. The limit of 4 is the one
  // TooManyBreakpointsStopTheRunBeforeItStarts meets.
  EXPECT_EQ(seen.downloadTexts[4], c.mcu == "KYRAV2A" ? "Breakpoint       :            2  \n"
                                                      : "Breakpoint       :            4  \n");
  // The end is clamped to the texts present. When fewer banner lines arrive than expected, the
  // vector comes out shorter and the comparison fails, rather than reading past the end.
  Lines banner(seen.downloadTexts.begin() + 5,
               seen.downloadTexts.begin() + 5 +
                   std::min(c.banner.size(), seen.downloadTexts.size() - 5));
  EXPECT_EQ(banner, c.banner);
  // This finds the first F4:07 in the detailed trace. It stays empty when the version selects no
  // download kind, as in NoDownloadKind.
  std::string first;
  for (const auto& cmd : Commands(true))
    if (cmd.rfind("F4:07", 0) == 0) {
      first = cmd;
      break;
    }
  EXPECT_EQ(first, c.firstWrite);
  // Only the full V3 download is expected to report the application running afterwards.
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

// Version 03.01 selects no download kind. With no segments either, Download returns 1 and shows no
// box.
TEST_F(DriverStack, DownloadWithoutSegmentsAndNoKindFailsSilently) {
  StartProbe({"KYRAM1", {"--version", "KYRAM1.03.01.03.01"}});
  ASSERT_EQ(Connect(false), 0u);
  EXPECT_EQ(host->Download(), 1u);
  EXPECT_TRUE(Boxes().empty());
}

// A version string without dots selects no generation. The debug start still returns 0 but sends
// neither F3:02 nor F5:00, and shows no box.
TEST_F(DriverStack, VersionWithoutDotsEntersNoGeneration) {
  StartProbe({"KYRAM1", {"--version", "ABC"}});
  EXPECT_EQ(Connect(true), 0u);
  EXPECT_EQ(CountOf(Commands(), "F5:00"), 0);
  EXPECT_EQ(CountOf(Commands(), "F3:02"), 0);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(DriverStack, LowSpeedAnd3V3AppearInTheBanner) {
  StartProbe();
  // The settings file is written under the current folder. VDD=0 and Clkfrequency=1 show up as 3.3
  // V and LOW SPEED in the second and third banner lines after the version line (indices 6 and 7).
  // The file is removed right after the download, so later starts run with the settings' load
  // values again.
  std::filesystem::create_directories("Vantor");
  testsupport::WriteFile(Join("Vantor", "DebugSettings.ini"), "[Option]\nVDD=0\nClkfrequency=1\n");
  host->segments = {{0, CountingLoop()}};
  ASSERT_EQ(Connect(false), 0u);
  host->Take();
  ASSERT_EQ(host->Download(), 0u);
  auto seen = host->Take();
  std::filesystem::remove(Join("Vantor", "DebugSettings.ini"));
  ASSERT_GE(seen.downloadTexts.size(), 8u);
  EXPECT_EQ(seen.downloadTexts[6], "Power Voltage    :            3.300000 V\n");
  EXPECT_EQ(seen.downloadTexts[7], "Clk Speed        :            LOW SPEED \n");
}

// ---- Debug entry ------------------------------------------------------------------

class DebugEntry : public DriverStack, public ::testing::WithParamInterface<const char*> {};

// The KYRAM1 entry sends F5:20 and F5:21 once each, and KYRAV2A sends neither. Both upload code
// with F5:17.
TEST_P(DebugEntry, UploadsKind3OnV3AndKind2OnV2) {
  std::string mcu = GetParam();
  host->mcuName = mcu;
  StartProbe({mcu, {}});
  DownloadProgram(CountingLoop());
  size_t before = CommandCount();
  ASSERT_EQ(Connect(true), 0u) << testsupport::ReadFile(boxes_.Path());
  Lines all = Commands();
  // Only the commands sent after the download session are counted, so the download's own traffic
  // does not count towards the entry.
  Lines session(all.begin() + static_cast<long>(before), all.end());
  bool v2 = mcu == "KYRAV2A";
  EXPECT_EQ(CountOf(session, "F5:20"), v2 ? 0 : 1);
  EXPECT_EQ(CountOf(session, "F5:21"), v2 ? 0 : 1);
  EXPECT_GE(CountOf(session, "F5:17"), 1);
  auto seen = host->Take();
  EXPECT_EQ(seen.registerViews, 1);
  // The debug entry prints exactly these three texts, in this order.
  Lines expected = {"ID Check Done.\n", "Rom Read Done: 0 bytes read.\n", "Rom Read Done.\n"};
  EXPECT_EQ(seen.texts, expected);
  // Code reads come from the uploaded copy.
  size_t quiet = CommandCount();
  // The 9 bytes at code address 0 are the downloaded loop. They are served from the copy uploaded
  // at entry without a new command.
  EXPECT_EQ(host->ReadBytes(0xFF000000, 9), CountingLoop());
  EXPECT_EQ(CommandCount(), quiet);
}

INSTANTIATE_TEST_SUITE_P(Driver, DebugEntry, ::testing::Values("KYRAM1", "KYRAV2A"));

// Both chip conditions stop the debug start before any code is read. Each shows its own box
// followed by the "Target mcu is lost" box and gives one lost-connection notice. The probes run
// non-strict because the session ends abruptly.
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
    // Clears the box log, so each iteration compares only its own boxes.
    boxes_.Take();
    EXPECT_EQ(Connect(true), 1u);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(CountOf(Commands(), "F5:17"), 0); // no code was read
    EXPECT_EQ(host->Take().lostNotices, 1);
    // Stopped and reset here, so the next iteration starts a new probe and TearDown finds none
    // left.
    probe_->Stop();
    probe_.reset();
  }
}

// ---- Memory --------------------------------------------------------------------

TEST_F(DriverStack, InternalRamWindowsStopAtTheirEnd) {
  // The window behind the 0xF0 prefix ends at 0x100. A 32-byte read at 0xF0 therefore sends a
  // single F5:0F of 16 bytes (0x100 − 0xF0), and the 16 bytes beyond the end are filled with 0xCC
  // without asking the probe.
  DebugSession();
  size_t before = CommandCount();
  auto bytes = host->ReadBytes(0xF00000F0, 32);
  Lines all = Commands(true);
  ASSERT_EQ(all.size(), before + 1);
  EXPECT_EQ(all.back(), "F5:0F param=0000 addr=0xF0 len=16 inline=0/0");
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.end()), std::vector<uint8_t>(16, 0xCC));
  // The same limit holds for the 0xF3 window, which is read with F5:13: 0x80 bytes at 0x90 become
  // len 112, since 0x100 − 0x90 = 0x70.
  host->ReadBytes(0xF3000090, 0x80);
  EXPECT_EQ(Commands(true).back(), "F5:13 param=0000 addr=0x90 len=112 inline=0/0");
}

// A read without a buffer asks nothing and fills nothing.
TEST_F(DriverStack, AReadWithoutABufferDoesNothing) {
  // The four addresses cover the IDATA, EEPROM, code and XDATA prefixes. Each read returns 0 and
  // reports no lost connection.
  DebugSession();
  size_t before = CommandCount();
  for (uint32_t address : {0xF3000010u, 0xF8000000u, 0xFF000000u, 0x01000000u})
    EXPECT_EQ(host->Read(address, nullptr, 64), 0u);
  EXPECT_EQ(CommandCount(), before);
  EXPECT_EQ(host->Take().lostNotices, 0);
}

// The tail ends exactly at 0x4000, the 16 KB code size. A 64-byte read from 0x3FF6 returns the 10
// tail bytes followed by 54 zeros, and sends no command.
TEST_F(DriverStack, CodeReadsStopAtTheCodeSize) {
  StartProbe();
  std::vector<uint8_t> tail = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  host->segments = {{0x3FF6, tail}};
  ASSERT_EQ(Connect(false), 0u);
  ASSERT_EQ(host->Download(), 0u);
  host->End();
  ASSERT_EQ(Connect(true), 0u);
  size_t before = CommandCount();
  auto bytes = host->ReadBytes(0xFF003FF6, 64);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10), tail);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 10, bytes.end()), std::vector<uint8_t>(54, 0));
  // Code 4 reads the code space whatever the space byte says.
  std::vector<uint8_t> again(10, 0xCC);
  uint8_t record[8] = {};
  agdi::Write<uint32_t>(record, 0, 0x00003FF6);
  EXPECT_EQ(host->memAcc(agdi::kMemReadCode, again.data(), record, 10), 0u);
  EXPECT_EQ(again, tail);
  EXPECT_EQ(CommandCount(), before);
}

// With KYRAM1 the EEPROM window at 0xF8 has no memory behind it.
TEST_F(DriverStack, EepromWindows) {
  // No EEPROM: 0xFF without asking the probe.
  DebugSession();
  size_t before = CommandCount();
  EXPECT_EQ(host->ReadBytes(0xF8000000, 8), std::vector<uint8_t>(8, 0xFF));
  EXPECT_EQ(CommandCount(), before);
  // The first session is ended before its probe stops. DebugSession then starts a new probe for
  // KYRAM2.
  host->End();
  probe_->Stop();
  probe_.reset();

  // 512 bytes: a write of 64 bytes 16 below the end sends 16.
  host->mcuName = "KYRAM2";
  DebugSession({"KYRAM2", {}});
  std::vector<uint8_t> data(64);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(0xA0 + i);
  uint32_t value = 99;
  EXPECT_EQ(host->Write(0xF80001F0, data.data(), 64, &value), 0u);
  EXPECT_EQ(value, 0u);
  Lines all = Commands(true);
  EXPECT_EQ(all[all.size() - 2], "F5:1A param=0000 addr=0x1F0 len=16 inline=0/0");
  auto bytes = host->ReadBytes(0xF80001F0, 64);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16),
            std::vector<uint8_t>(data.begin(), data.begin() + 16));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 16, bytes.end()), std::vector<uint8_t>(48, 0xFF));
}

TEST_F(DriverStack, DataAndPdataAreCachedUntilARun) {
  DebugSession();
  // Attributes are set over the DATA range (0x80 bytes) and the 0xFE range (0x100 bytes) before
  // the writes.
  host->SetAttributes(0xF0000000, 0x80);
  host->SetAttributes(0xFE000000, 0x100);
  struct {
    uint32_t address;
    uint8_t value;
  } cases[] = {{0xF0000030, 0x5A}, {0xFE000010, 0xA5}};
  // For each space: after a write, a read is served from the cache. A single step marks the cache
  // stale, so the next read sends exactly one command.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    ASSERT_EQ(host->Write(c.address, &c.value, 1), 0u);
    size_t before = CommandCount();
    EXPECT_EQ(host->ReadBytes(c.address, 1)[0], c.value);
    EXPECT_EQ(CommandCount(), before); // served from the cache
    host->goStep(agdi::kGoStep, 1, nullptr);
    before = CommandCount();
    host->ReadBytes(c.address, 1);
    EXPECT_EQ(CommandCount(), before + 1); // the run made it stale
  }
  // XDATA always comes from the probe.
  uint8_t x = 0x77;
  ASSERT_EQ(host->Write(0x01000010, &x, 1), 0u);
  size_t before = CommandCount();
  EXPECT_EQ(host->ReadBytes(0x01000010, 1)[0], 0x77);
  EXPECT_EQ(CommandCount(), before + 1);
}

TEST_F(DriverStack, RegisterBankWritesClearTheRegisterCache) {
  DebugSession();
  // A full register read followed by a write leaves the register cache valid, so reading R3 needs
  // no command.
  ASSERT_EQ(host->allReg(agdi::kAllRegRead, nullptr), 0u);
  ASSERT_EQ(host->allReg(agdi::kAllRegWrite, nullptr), 0u);
  size_t before = CommandCount();
  uint8_t r3 = 0;
  host->regAcc(agdi::kRegRead, 3, &r3);
  EXPECT_EQ(CommandCount(), before); // the cache is valid
  // A write to DATA 0x20 lies above the four register banks at 0x00–0x1F and keeps the cache
  // valid. A write to 0x05 clears it, so the R5 read asks the probe and, with bank 0 selected,
  // returns the 1 written there.
  uint8_t v = 1;
  host->Write(0xF0000020, &v, 1);
  before = CommandCount();
  host->regAcc(agdi::kRegRead, 3, &r3);
  EXPECT_EQ(CommandCount(), before); // 0x20 is above the banks
  host->Write(0xF0000005, &v, 1);
  before = CommandCount();
  host->regAcc(agdi::kRegRead, 5, &r3);
  EXPECT_GT(CommandCount(), before);
  EXPECT_EQ(r3, 1); // R5 of bank 0
}

// A write to an unknown space (prefix 0x02) returns 5, sets the value to 4 and sends nothing. The
// error text is compared byte for byte.
TEST_F(DriverStack, AWriteToAnUnknownSpaceIsRefused) {
  DebugSession();
  size_t before = CommandCount();
  uint8_t data[4] = {1, 2, 3, 4};
  uint32_t value = 0;
  EXPECT_EQ(host->Write(0x02000000, data, 4, &value), 5u);
  EXPECT_EQ(value, 4u);
  EXPECT_EQ(CommandCount(), before);
  EXPECT_EQ(host->Take().texts,
            (Lines{"*** Error: \xC7\xF8\xD3\xF2\xD1\xA1\xD4\xF1\xB4\xED\xCE\xF3\n"}));
}

// No attribute block exists at 0x01020000. The code word at 0x100 holds 7 after the start.
TEST_F(DriverStack, AttributeWords) {
  DebugSession();
  EXPECT_EQ(host->Attribute(0x01020000), nullptr); // no block there
  uint16_t* word = host->Attribute(0xFF000100);
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(*word, 7); // prepared at the start
  *word = 0x8048;
  host->SetAttributes(0xFF000100, 1, 0);
  EXPECT_EQ(*word, 0x8007);
  // A range running past the end of its block stops there.
  host->SetAttributes(0x0100FFF0, 0x100, 0x20);
  uint16_t* last = host->Attribute(0x0100FFFF);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(*last, 0x20);
}

// ---- Registers -------------------------------------------------------------------

TEST_F(DriverStack, RegistersThroughTheExports) {
  // Three steps of the counting loop leave the PC at 0x0005 and ACC at 1.
  DebugSession();
  ASSERT_EQ(host->goStep(agdi::kGoStep, 3, nullptr), 0u);
  EXPECT_EQ(host->currentPc, 0xFF000005u);
  EXPECT_EQ(Pc(), 0xFF000005u);
  EXPECT_EQ(Acc(), 1);
  uint16_t dptr = 0x1234;
  // DPTR 0x1234 lands in the SFRs as DPL 0x34 at 0x82 and DPH 0x12 at 0x83.
  ASSERT_EQ(host->regAcc(agdi::kRegWrite, agdi::kRegDptr, &dptr), 0u);
  EXPECT_EQ(host->ReadBytes(0xF0000082, 2), (std::vector<uint8_t>{0x34, 0x12}));
  uint16_t back = 0;
  host->regAcc(agdi::kRegRead, agdi::kRegDptr, &back);
  EXPECT_EQ(back, 0x1234);
  EXPECT_EQ(host->ReadBytes(0xF0000081, 1)[0], 0x30); // SP kept its value
  // The PC is set to the SJMP at 0x0007, and one step jumps back to 0x0004. regAcc code 3 is not a
  // known code.
  uint32_t pc = 0xFF000007;
  ASSERT_EQ(host->regAcc(agdi::kRegWrite, agdi::kRegPc, &pc), 0u);
  host->goStep(agdi::kGoStep, 1, nullptr); // the SJMP
  EXPECT_EQ(host->currentPc, 0xFF000004u);
  EXPECT_EQ(host->regAcc(3, 0, &pc), agdi::kUnknownCode);
}

TEST_F(DriverStack, RegisterViewOverTwoRefreshes) {
  DebugSession();
  ASSERT_NE(host->registerView, nullptr);
  // The view has 2 groups and 22 fixed-size items at kRegItemSize apart. Item 12 is the PC, item 8
  // is a and item 10 is sp.
  auto* view = host->registerView;
  EXPECT_EQ(view->groupCount, 2u);
  EXPECT_EQ(view->itemCount, 22u);
  auto item = [&](int i) { return view->items + i * agdi::kRegItemSize; };
  auto text = [&](int i) {
    return std::string(reinterpret_cast<char*>(item(i) + agdi::kRegItemTextOffset));
  };
  EXPECT_STREQ(reinterpret_cast<char*>(item(12) + agdi::kRegItemNameOffset), "PC  $");
  EXPECT_EQ(item(12)[21], 1);
  EXPECT_EQ(item(21)[22], 0);
  host->goStep(agdi::kGoStep, 3, nullptr);
  // currentPc is cleared first, so its return to 0x0005 shows that the refresh reads the PC from
  // the target.
  host->currentPc = 0;
  view->getter(nullptr, agdi::kRegGetRefresh);
  EXPECT_EQ(host->currentPc, 0xFF000005u);
  // A getter call with an item fills that item's text and its changed and redraw flags.
  for (int i = 0; i < 22; ++i)
    view->getter(item(i), 0);
  EXPECT_EQ(text(8), "0x01");      // a
  EXPECT_EQ(text(10), "0x30");     // sp
  EXPECT_EQ(text(12), "0x0005");   // PC
  EXPECT_EQ(text(14), "1       "); // p: ACC 1 has odd parity
  EXPECT_EQ(text(21), "");
  EXPECT_EQ(item(8)[agdi::kRegItemChangedOffset], 1);
  EXPECT_EQ(item(8)[agdi::kRegItemRedrawOffset], 1);
  // Second refresh after one more step: a changes again, sp does not.
  host->goStep(agdi::kGoStep, 3, nullptr); // MOV 30h,A; SJMP; INC A
  view->getter(nullptr, agdi::kRegGetRefresh);
  for (int i = 0; i < 22; ++i)
    view->getter(item(i), 0);
  EXPECT_EQ(text(8), "0x02");
  EXPECT_EQ(item(8)[agdi::kRegItemChangedOffset], 1);
  EXPECT_EQ(item(10)[agdi::kRegItemChangedOffset], 0);
  EXPECT_EQ(item(10)[agdi::kRegItemRedrawOffset], 1); // was marked changed before
  view->getter(item(10), 0);
  EXPECT_EQ(item(10)[agdi::kRegItemRedrawOffset], 0);
  // "rs" = 2 with PSW 0 writes PSW 0x10 (ACC 0 keeps the parity bit clear).
  uint8_t zero = 0;
  host->regAcc(agdi::kRegWrite, agdi::kRegAcc, &zero);
  view->getter(nullptr, agdi::kRegGetRefresh);
  ASSERT_EQ(host->ReadBytes(0xF00000D0, 1)[0], 0x00);
  uint8_t two = 2;
  EXPECT_EQ(view->setter(item(17), &two), 1u);
  EXPECT_EQ(host->ReadBytes(0xF00000D0, 1)[0], 0x10);
}

// ---- Execution -------------------------------------------------------------------

TEST_F(DriverStack, RunStepAndGoTill) {
  // A step of 0 instructions only reads the PC (F5:09), which stays at the loop start.
  DebugSession();
  // Step 0 sends nothing but the PC read.
  size_t before = CommandCount();
  EXPECT_EQ(host->goStep(agdi::kGoStep, 0, nullptr), 0u);
  Lines all = Commands();
  EXPECT_EQ(Lines(all.begin() + static_cast<long>(before), all.end()), (Lines{"F5:09"}));
  EXPECT_EQ(host->currentPc, 0xFF000000u);

  // Running to the breakpoint at 0x0005 sets and clears it once each, with F5:0A and F5:0B.
  host->AddBreakpoint(0xFF000005);
  EXPECT_EQ(host->goStep(agdi::kGoRun, 0, nullptr), 0u);
  EXPECT_EQ(host->currentPc, 0xFF000005u);
  all = Commands(true);
  EXPECT_EQ(CountOf(all, "F5:0A param=0000 addr=0x0 len=0 inline=1/12"), 1);
  EXPECT_EQ(CountOf(all, "F5:0B param=0000 addr=0x0 len=0 inline=1/12"), 1);
  host->ClearBreakpoints();
  // Go-until with no breakpoints stops at 0x0007. The history then holds 10 entries, and entry 1
  // is 0xFF000047.
  uint32_t till = 0xFF000007;
  EXPECT_EQ(host->goStep(agdi::kGoUntil, 0, &till), 0u);
  EXPECT_EQ(host->currentPc, 0xFF000007u);
  EXPECT_EQ(host->histFunc(agdi::kHistCount, 0, 0), 10u);
  EXPECT_EQ(host->histFunc(agdi::kHistEntry, 1, 0), 0xFF000047u);
  // The reset sends F5:04 once. The unknown goStep code 99 leaves the PC at 0xFF000000 after the
  // reset.
  host->init(agdi::kInitReset, nullptr);
  EXPECT_EQ(CountOf(Commands(), "F5:04"), 1);
  host->goStep(99, 0, nullptr);
  EXPECT_EQ(host->currentPc, 0xFF000000u);
}

struct StopCaseRun {
  const char* name;
  std::string version;
  // The breakpoint at 0x0100 lies outside the loop, so it is never hit.
  bool breakpoint; // one installed that the loop never reaches
};

class StopRequests : public DriverStack, public ::testing::WithParamInterface<StopCaseRun> {};

// The run blocks on its own thread. After 400 ms the stop request returns 1, the run returns 0,
// and the PC lies inside the loop body at 0x0004–0x0007.
TEST_P(StopRequests, StopTheLoopingTarget) {
  const auto& c = GetParam();
  DebugSession({"KYRAM1", {"--version", c.version}});
  if (c.breakpoint)
    host->AddBreakpoint(0xFF000100);
  uint32_t runResult = 7;
  std::thread run([&] { runResult = host->goStep(agdi::kGoRun, 0, nullptr); });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(host->goStep(agdi::kGoStop, 0, nullptr), 1u);
  run.join();
  EXPECT_EQ(runResult, 0u);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_GE(host->currentPc, 0xFF000004u);
  EXPECT_LE(host->currentPc, 0xFF000007u);
  EXPECT_EQ(host->Take().lostNotices, 0);
  // The target answers as stopped: memory access works again.
  uint8_t a = 0;
  // ACC above 0 shows that the loop really ran and that registers can be read once the target has
  // stopped.
  EXPECT_EQ(host->regAcc(agdi::kRegRead, agdi::kRegAcc, &a), 0u);
  EXPECT_GT(a, 0);
  // A stop with nothing running needs no probe.
  size_t before = CommandCount();
  EXPECT_EQ(host->goStep(agdi::kGoStop, 0, nullptr), 1u);
  Lines all = Commands();
  EXPECT_EQ(Lines(all.begin() + static_cast<long>(before), all.end()), (Lines{"F5:09"}));
}

INSTANTIATE_TEST_SUITE_P(
    Driver, StopRequests,
    ::testing::Values(StopCaseRun{"StopStatusQuery", "KYRAM1.03.03.03.01", false},
                      StopCaseRun{"StopStatusQueryWithBreakpoint", "KYRAM1.03.03.03.01", true},
                      StopCaseRun{"PcPolls", "KYRAM1.03.03.01.01", false},
                      StopCaseRun{"PcPollsWithBreakpoint", "KYRAM1.03.03.01.01", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverStack, BreakpointHitWithoutStopStatusQuery) {
  DebugSession({"KYRAM1", {"--version", "KYRAM1.03.03.01.01"}});
  host->AddBreakpoint(0xFF000007);
  EXPECT_EQ(host->goStep(agdi::kGoRun, 0, nullptr), 0u);
  EXPECT_EQ(host->currentPc, 0xFF000007u);
  EXPECT_EQ(CountOf(Commands(), "F5:0D"), 0);
}

// Five breakpoints exceed the limit of 4. Each attempt returns 0 without sending F5:06 and shows
// the box. The trace still gains four F5:0A and four F5:0B per attempt, so the counts reach 4 and
// then 8.
TEST_F(DriverStack, TooManyBreakpointsStopTheRunBeforeItStarts) {
  DebugSession();
  for (uint32_t a : {0x10, 0x11, 0x12, 0x13, 0x14})
    host->AddBreakpoint(0xFF000000 | a);
  const std::string box = "ERROR\tThere are too many breakpoints!\\nThe current number of "
                          "breakpoints supported is 4.\\nPlease reduce the number of breakpoints "
                          "in order to run correctly!";
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(host->goStep(agdi::kGoRun, 0, nullptr), 0u);
    EXPECT_EQ(CountOf(Commands(), "F5:06"), 0);
    EXPECT_EQ(CountOf(Commands(), "F5:0A"), 4 * (attempt + 1));
    EXPECT_EQ(CountOf(Commands(), "F5:0B"), 4 * (attempt + 1));
  }
  EXPECT_EQ(Boxes(), (Lines{box, box}));
  // With four the run goes.
  host->ClearBreakpoints();
  for (uint32_t a : {0x10, 0x11, 0x12, 0x07})
    host->AddBreakpoint(0xFF000000 | a);
  EXPECT_EQ(host->goStep(agdi::kGoRun, 0, nullptr), 0u);
  EXPECT_EQ(host->currentPc, 0xFF000007u);
}

// The wrong echo fires once on F5:0A. The run is abandoned with a box but without a lost
// connection, and the next run sets the breakpoint and stops at 0x0005.
TEST_F(DriverStack, ARefusedBreakpointStopsTheRun) {
  DebugSession({"KYRAM1", {"--fault", "wrong-echo=F5:0A"}});
  host->AddBreakpoint(0xFF000005);
  EXPECT_EQ(host->goStep(agdi::kGoRun, 0, nullptr), 0u);
  EXPECT_EQ(CountOf(Commands(), "F5:06"), 0);
  EXPECT_EQ(Boxes(), (Lines{"ERROR\tFailed to set breakpoint! \\n please check the connection "
                            "between the emulator and the chip!"}));
  EXPECT_EQ(host->Take().lostNotices, 0);
  // The next run sets it.
  EXPECT_EQ(host->goStep(agdi::kGoRun, 0, nullptr), 0u);
  EXPECT_EQ(host->currentPc, 0xFF000005u);
}

// A conditional breakpoint makes the whole run single-step: no F5:06 and no hardware breakpoint
// (F5:0A) is sent, and the host is told why.
TEST_F(DriverStack, ConditionalBreakpointsMakeTheRunStep) {
  DebugSession();
  host->AddBreakpoint(0xFF000100, agdi::kBpTypeConditional);
  // A hit count of 3 at 0x0005: the third pass stops.
  void* counted = host->AddBreakpoint(0xFF000005, agdi::kBpTypeAddress, true, 3);
  EXPECT_EQ(host->goStep(agdi::kGoRun, 0, nullptr), 0u);
  EXPECT_EQ(host->currentPc, 0xFF000005u);
  EXPECT_EQ(Acc(), 3);
  EXPECT_EQ(host->ReadBytes(0xF0000030, 1)[0], 2);
  EXPECT_EQ(agdi::Read<uint32_t>(counted, agdi::kBpCountOffset), 1u);
  EXPECT_EQ(CountOf(Commands(), "F5:06"), 0); // never ran in real time
  EXPECT_EQ(CountOf(Commands(), "F5:0A"), 0);
  EXPECT_EQ(host->Take().texts,
            (Lines{"Application does not run in real time because of conditional breakpoint(s) "
                   "!\n"}));
}

TEST_F(DriverStack, BreakpointCommandTextsGoToTheHostWhileStepping) {
  DebugSession();
  host->AddBreakpoint(0xFF000100, agdi::kBpTypeAccess);
  // The address breakpoint carries the command "log acc". The run is ended by a stop request after
  // 1500 ms, and the first command text the host receives must be that command.
  host->AddBreakpoint(0xFF000005, agdi::kBpTypeAddress, true, 1, "log acc");
  std::thread run([&] { host->goStep(agdi::kGoRun, 0, nullptr); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(host->goStep(agdi::kGoStop, 0, nullptr), 1u);
  run.join();
  auto seen = host->Take();
  ASSERT_GE(seen.commandTexts.size(), 1u);
  EXPECT_EQ(seen.commandTexts[0], "log acc");
}

// ---- Lost connection ---------------------------------------------------------------

struct LostCase {
  const char* name;
  std::vector<std::string> faults;
  // Chooses the call in the switch below; the default branch covers 3.
  int action; // 0 memory read, 1 register read, 2 run, 3 step
  Lines boxes;
};

class LostConnection : public DriverStack, public ::testing::WithParamInterface<LostCase> {};

const char* kCode0 = "ERROR\tParameter is invaild! Or Target mcu is lost.\\n";
const char* kCode15 = "ERROR\tTimeout error occured on the usb bus!\\nPlease report this "
                      "situation to the equipment manufacturer.";

// Each case must show its boxes and exactly one lost-connection notice. Afterwards a read returns
// 1 and a step returns 0 until the next start, which succeeds with the same probe.
TEST_P(LostConnection, ReleasesOnceAndTheNextStartRuns) {
  const auto& c = GetParam();
  DebugSession({"KYRAM1", c.faults});
  switch (c.action) {
  case 0:
    // The 0xF3 window stops at 0x100, and the 256 bytes go out as two F5:13 chunks. The fault is
    // given twice so both chunks fail, which gives two boxes but still one notice. The size check
    // covers the host's buffer length.
    EXPECT_EQ(host->ReadBytes(0xF3000000, 300).size(), 300u); // two IDATA chunks
    break;
  case 1: {
    uint8_t a = 0;
    host->regAcc(agdi::kRegRead, agdi::kRegAcc, &a);
    break;
  }
  case 2:
    host->goStep(agdi::kGoRun, 0, nullptr);
    break;
  default:
    host->goStep(agdi::kGoStep, 5, nullptr);
    break;
  }
  EXPECT_EQ(Boxes(), c.boxes);
  EXPECT_EQ(host->Take().lostNotices, 1);
  // Until the next AG_Init the exports do nothing.
  uint8_t b = 0;
  EXPECT_EQ(host->Read(0xF0000030, &b, 1), 1u);
  EXPECT_EQ(host->goStep(agdi::kGoStep, 1, nullptr), 0u);
  EXPECT_EQ(Connect(true), 0u) << testsupport::ReadFile(boxes_.Path());
  EXPECT_EQ(host->Take().lostNotices, 0);
}

// A timeout shows the USB timeout message (kCode15), and a wrong echo shows "Target mcu is lost"
// (kCode0). F5:0F is the register read, F5:0D the poll during a run and F5:05 the step.
INSTANTIATE_TEST_SUITE_P(
    Driver, LostConnection,
    ::testing::Values(LostCase{"TwoFailedChunksOfOneRead",
                               {"--fault", "wrong-echo=F5:13", "--fault", "wrong-echo=F5:13"},
                               0,
                               {kCode0, kCode0}},
                      LostCase{"RegisterReadTimesOut", {"--fault", "timeout=F5:0F"}, 1, {kCode15}},
                      LostCase{"FaultDuringARun", {"--fault", "timeout=F5:0D"}, 2, {kCode15}},
                      LostCase{"FaultDuringSteps", {"--fault", "wrong-echo=F5:05"}, 3, {kCode0}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Host tables -------------------------------------------------------------------

TEST_F(DriverStack, BreakpointQueries) {
  DebugSession();
  uint32_t address = 0xFF000040;
  // In these words 0x0008 goes with an enabled breakpoint and 0x0040 with a disabled one, as the
  // pairs below show. The 0x8000 bit is left out of the reported state: 0x8048 is reported as
  // 0x0048.
  uint16_t* word = host->Attribute(address);
  ASSERT_NE(word, nullptr);
  *word = 0x8048;
  EXPECT_EQ(host->bpInfo(agdi::kBpInfoState, &address), 0x0048u);
  EXPECT_EQ(host->bpInfo(agdi::kBpInfoStateAgain, &address), 0x0048u);
  uint32_t absent = 0x01050000;
  EXPECT_EQ(host->bpInfo(agdi::kBpInfoState, &absent), agdi::kBpInfoNoBlock);
  *word = 0x0008;
  void* enabled = host->AddBreakpoint(address);
  host->AddBreakpoint(0xFF000041, agdi::kBpTypeAddress, false);
  host->AddBreakpoint(0xFF000042, agdi::kBpTypeConditional);
  // Returns 1, because only one enabled address breakpoint exists; the disabled one and the
  // conditional one are not counted.
  EXPECT_EQ(host->bpInfo(agdi::kBpInfoDisableAll, nullptr), 1u); // enabled address breakpoints
  EXPECT_EQ(*word, 0x0040);
  EXPECT_EQ(host->bpInfo(agdi::kBpInfoEnable, &address), 0u);
  EXPECT_EQ(*word, 0x0008);
  EXPECT_EQ(host->bpInfo(agdi::kBpInfoDisable, &address), 0u);
  EXPECT_EQ(*word, 0x0040);
  EXPECT_EQ(host->bpInfo(agdi::kBpInfoSetEnabled, &address), 0u);
  EXPECT_EQ(*word, 0x0008);
  EXPECT_EQ(host->bpInfo(agdi::kBpInfoKill, &address), 0u);
  EXPECT_EQ(*word, 0x0000);
  *word = 0x0048;
  // Returns 2: both address breakpoints, enabled or not. The conditional one is left out.
  EXPECT_EQ(host->bpInfo(agdi::kBpInfoKillAll, nullptr), 2u); // every address breakpoint
  EXPECT_EQ(*word, 0x0000);
  // An unknown query code returns 0.
  EXPECT_EQ(host->bpInfo(12, &address), 0u);

  // Each entry gives a breakFunc code, the record to pass, and the attribute word before and
  // after. Codes 1 and 4 switch the word between the enabled and disabled states, code 2 clears
  // it, and codes 3 and 9 leave it alone. Every call returns the record it was given.
  struct {
    uint32_t code;
    bool enabledRecord;
    uint16_t before, after;
  } funcs[] = {{1, true, 0x0040, 0x0008},
               {4, false, 0x0008, 0x0040},
               {2, true, 0x0048, 0},
               {3, true, 0x0048, 0x0048},
               {9, true, 0x0048, 0x0048}};
  // The disabled breakpoint was added right after the enabled one, so it follows it in the list.
  void* disabled = agdi::Read<void*>(enabled, agdi::kBpNextOffset);
  for (const auto& f : funcs) {
    *word = f.before;
    void* record = f.enabledRecord ? enabled : disabled;
    EXPECT_EQ(host->breakFunc(f.code, 0, &address, record), record) << f.code;
    EXPECT_EQ(*word, f.after) << f.code;
  }
  // A set on an address without an attribute block returns null. Accept refuses the access
  // breakpoint and accepts the address breakpoint.
  EXPECT_EQ(host->breakFunc(agdi::kBreakSet, 0, &absent, enabled), nullptr);
  void* access = host->AddBreakpoint(0xFF000043, agdi::kBpTypeAccess);
  EXPECT_EQ(host->breakFunc(agdi::kBreakAccept, 0, nullptr, access), nullptr);
  EXPECT_EQ(host->breakFunc(agdi::kBreakAccept, 0, nullptr, enabled), enabled);
}

TEST_F(DriverStack, TraceHistoryAndSerialWindow) {
  DebugSession();
  // Before any step, "next" finds nothing, yet the count reports 10 on two calls in a row.
  EXPECT_EQ(host->histFunc(agdi::kHistNext, 0, 1), 0u); // empty
  EXPECT_EQ(host->histFunc(agdi::kHistCount, 0, 0), 10u);
  EXPECT_EQ(host->histFunc(agdi::kHistCount, 0, 0), 10u);
  struct {
    uint32_t code;
    int32_t index, direction;
    uint32_t result;
  } cases[] = {
      {1, 0, 0, 0xFF000000}, {1, 1, 0, 0xFF000047}, {1, 4, 0, 0xFF00004C}, {1, 10, 0, 0xFF000050},
      {1, 256, 0, 0},        {0, 10, 1, 0},         {0, 9, 1, 10},         {0, 3, 0, 2},
      {0, 0, 0, 0},          {2, 0, 0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(host->histFunc(c.code, c.index, c.direction), c.result)
        << c.code << " " << c.index << " " << c.direction;
  host->goStep(agdi::kGoStep, 1, nullptr);
  EXPECT_EQ(host->histFunc(agdi::kHistNext, 0, 1), 0u); // cleared by the step

  // Only the to-window code reaches the host, with its three values in order; code 2 records
  // nothing.
  EXPECT_EQ(
      host->serialFn(agdi::kSerialToWindow, 0x11, 0x22, reinterpret_cast<void*>(uintptr_t{0x33})),
      0u);
  EXPECT_EQ(host->serialFn(2, 0x44, 0x55, nullptr), 0u);
  auto seen = host->Take();
  ASSERT_EQ(seen.serial.size(), 1u);
  EXPECT_EQ(seen.serial[0].first, 0x11u);
  EXPECT_EQ(seen.serial[0].second, 0x22u);
  EXPECT_EQ(seen.serial[0].third, 0x33u);
}

TEST_F(DriverStack, InitCodesDiscoveryAndTheMenu) {
  // These queries run before any session: two init codes return 0, and the capability and
  // enumeration calls report the 8051 family.
  EXPECT_EQ(host->init(0x0205, nullptr), 0u);
  EXPECT_EQ(host->init(0x0399, nullptr), 0u);
  EXPECT_EQ(host->dllUv3Cap(agdi::kCapFamily), agdi::kFamily8051);
  EXPECT_EQ(host->dllUv3Cap(agdi::kCapPresent), 1u);
  EXPECT_EQ(host->dllUv3Cap(3), 0u);
  EXPECT_EQ(host->enumUv351(5, 2), 8051u);
  EXPECT_EQ(host->enumUv351(5, 1), 0u);

  DebugSession();
#if !defined(_WIN32)
  // The EEPROM writer is a Windows program.
  EXPECT_EQ(host->dllUv3Cap(agdi::kCapEepromTool), 0u);
  EXPECT_EQ(host->Take().texts,
            (Lines{"Eetool.exe must be run on Windows to write the EEPROM.\n"}));
#endif
  // The menu is a list of fixed-size entries. The first is "Update Flash" of type 1, and type
  // 0xFFFFFFFF in the next entry ends the list.
  ASSERT_NE(host->menu, nullptr);
  ASSERT_NE(host->debugFunction, nullptr);
  auto* entry = static_cast<uint8_t*>(host->menu);
  EXPECT_EQ(agdi::Read<uint32_t>(entry, agdi::kMenuTypeOffset), 1u);
  EXPECT_STREQ(agdi::Read<const char*>(entry, agdi::kMenuTextOffset), "Update Flash");
  EXPECT_EQ(agdi::Read<uint32_t>(entry + agdi::kMenuEntrySize, agdi::kMenuTypeOffset), 0xFFFFFFFFu);
  auto reload = agdi::Read<agdi::MenuFunction>(entry, agdi::kMenuFunctionOffset);
  // The debug entry already sent F5:20 once. Cancelling the reload adds nothing, and OK sends it a
  // second time. Each call first asks with the same box.
  platform::SetEnv("PROBEX_MSGBOX_ANSWER", "cancel");
  reload();
  EXPECT_EQ(CountOf(Commands(), "F5:20"), 1);
  platform::SetEnv("PROBEX_MSGBOX_ANSWER", "ok");
  reload();
  EXPECT_EQ(CountOf(Commands(), "F5:20"), 2);
  const std::string ask = "ERROR\tIf you want to update the memory window,please click "
                          "OK.\\nOtherwise click Cancel button";
  EXPECT_EQ(Boxes(), (Lines{ask, ask}));
}

// Ending a download-only session sends no F4:01, while ending a debug session sends exactly one.
// In both cases everything is released, so the following start succeeds.
TEST_F(DriverStack, EndWithoutDebugReleasesWithoutLeavingDebugMode) {
  StartProbe();
  ASSERT_EQ(Connect(false), 0u);
  host->End();
  EXPECT_EQ(CountOf(Commands(), "F4:01"), 0);
  ASSERT_EQ(Connect(true), 0u);
  host->End();
  EXPECT_EQ(CountOf(Commands(), "F4:01"), 1);
  // Released: the next start runs from the beginning.
  ASSERT_EQ(Connect(false), 0u);
}
} // namespace
} // namespace drivertest
