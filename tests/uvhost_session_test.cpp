// Whole-stack download and debug sessions: the staged uvhost loads the staged
// Vantor8051, which loads Hidwire, Packwright and Portwright from KYRA_ICE and
// talks to the staged probexsim through the real transport. Checked: the
// printed lines, the message boxes, the probe commands in probexsim's trace
// and the chip's memories in its state file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChipState.h"
#include "MessageBoxLog.h"
#include "ProgrammerOutput.h"
#include "StagePaths.h"
#include "TempDir.h"
#include "TextLines.h"
#include "VirtualProbe.h"
#include "hexfile/IntelHex.h"
#include "platform/Environment.h"
#include "platform/Process.h"

namespace {

using testsupport::Lines;
using testsupport::Pattern;
using testsupport::SplitLines;

constexpr int kRunTimeoutMs = 120000;

// Intel HEX of the bytes at the address, 16 to a record, as SDCC writes it.
std::string IntelHex(uint32_t address, const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t at = 0; at < bytes.size(); at += 16) {
    size_t n = std::min<size_t>(16, bytes.size() - at);
    uint32_t a = address + static_cast<uint32_t>(at);
    std::string raw{static_cast<char>(n), static_cast<char>(a >> 8), static_cast<char>(a), 0};
    raw += bytes.substr(at, n);
    uint8_t sum = 0;
    for (char c : raw)
      sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    raw += static_cast<char>(-sum);
    text += ":";
    for (char c : raw) {
      text += digits[static_cast<uint8_t>(c) >> 4];
      text += digits[static_cast<uint8_t>(c) & 0xF];
    }
    text += "\n";
  }
  return text + ":00000001FF\n";
}

// The probe commands of a probexsim trace, "GG:CC" each, in order.
Lines TracedCommands(const std::string& trace) {
  Lines commands;
  for (const std::string& line : SplitLines(trace)) {
    size_t at = line.find("| command ");
    if (at != std::string::npos)
      commands.push_back(line.substr(at + 10, 5));
  }
  return commands;
}

size_t Count(const Lines& lines, const std::string& item) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), item));
}

bool Contains(const Lines& lines, const std::string& item) {
  return Count(lines, item) > 0;
}

// Whether `part` appears in `lines` as consecutive lines.
bool ContainsRun(const Lines& lines, const Lines& part) {
  return std::search(lines.begin(), lines.end(), part.begin(), part.end()) != lines.end();
}

class UvhostSession : public testing::Test {
protected:
  void SetUp() override { trace_ = dir_.File("trace.txt"); }
  void TearDown() override { probe_.reset(); }

  void StartProbe(const std::string& mcu, std::vector<std::string> extraArgs = {}) {
    testsupport::VirtualProbe::Options options;
    options.mcu = mcu;
    options.stateFile = dir_.File("chip.state");
    extraArgs.insert(extraArgs.end(), {"--trace", trace_});
    options.extraArgs = std::move(extraArgs);
    probe_ = std::make_unique<testsupport::VirtualProbe>(options);
    ASSERT_TRUE(probe_->Started()) << probe_->Log();
  }
  // Stops the probe, which must have seen no protocol violation.
  testsupport::ChipState StopProbe() {
    EXPECT_EQ(probe_->Stop(), 0) << probe_->Log();
    return testsupport::ReadChipState(dir_.File("chip.state"));
  }
  // The driver reads its settings from Vantor/DebugSettings.ini below the
  // current directory, which is the test's folder.
  void WriteSettings(const std::string& optionLines) {
    std::filesystem::create_directories(std::filesystem::path(dir_.Path()) / "Vantor");
    testsupport::WriteFile(testsupport::Join(dir_.File("Vantor"), "DebugSettings.ini"),
                           "[Option]\r\n" + optionLines);
  }
  std::string WriteProgram(const std::string& name, const std::string& text) {
    std::string path = dir_.File(name);
    testsupport::WriteFile(path, text);
    return path;
  }
  platform::RunResult Uvhost(const std::vector<std::string>& args) {
    platform::RunResult result = platform::RunAndCapture(testsupport::StagedProgram("uvhost"), args,
                                                         kRunTimeoutMs, dir_.Path());
    EXPECT_FALSE(result.timedOut) << result.output;
    return result;
  }
  Lines Boxes() { return boxes_.Boxes(); }
  Lines Trace() { return TracedCommands(testsupport::ReadFile(trace_)); }

  testsupport::TempDir dir_{"uvsession"};
  testsupport::MessageBoxLog boxes_{dir_.Path()};
  std::string trace_;
  std::unique_ptr<testsupport::VirtualProbe> probe_;
};

// ---- Download without debug ---------------------------------------------------

Lines BannerV3(const std::string& mcu, const std::string& kb, const std::string& xram,
               const std::string& bp, const std::string& version, const std::string& volts,
               const std::string& clock) {
  return {"*** Vantor Probex Plug-in Version : V3.001 *** ",
          "MCU              :            " + mcu + " ",
          "ROM Size         :            " + kb + " KB",
          "XRAM Size        :            " + xram + " Byte",
          "Breakpoint       :            " + bp + "  ",
          "Probex Version    :            " + version + " ",
          "Power Voltage    :            " + volts + " V",
          "Clk Speed        :            " + clock + " "};
}

struct DownloadCase {
  const char* name;
  std::string mcu;
  std::vector<std::string> probeArgs;
  std::string settings; // Vantor/DebugSettings.ini [Option] lines; empty: the file is created
  Lines banner;
  bool kind3;      // Download (3): the lock state is read first
  bool programmed; // the code reaches the chip
  bool running;    // reset and run, "Application is running..."
};

class UvhostDownload : public UvhostSession, public testing::WithParamInterface<DownloadCase> {};

TEST_P(UvhostDownload, BannerKindAndChip) {
  const DownloadCase& c = GetParam();
  StartProbe(c.mcu, c.probeArgs);
  if (!c.settings.empty())
    WriteSettings(c.settings);
  std::string image = Pattern(700, 3);
  std::string program = WriteProgram("app.hex", IntelHex(0x0100, image));
  auto result = Uvhost({"--mcu", c.mcu, "--load", program, "start", "download", "end"});
  testsupport::ChipState chip = StopProbe();

  EXPECT_EQ(result.exitCode, 0) << result.output;
  Lines lines = SplitLines(result.output);
  EXPECT_TRUE(ContainsRun(lines, c.banner)) << result.output;
  EXPECT_EQ(Contains(lines, "Application is running..."), c.running) << result.output;
  EXPECT_TRUE(Contains(lines, "download: done"));
  EXPECT_TRUE(Boxes().empty()) << testsupport::ReadFile(boxes_.Path());

  Lines commands = Trace();
  EXPECT_EQ(Contains(commands, "F4:30"), c.kind3);
  EXPECT_EQ(Contains(commands, "F3:03"), c.running); // reset and run
  ASSERT_GE(chip.code.size(), 0x100 + image.size());
  if (c.programmed)
    EXPECT_EQ(chip.code.substr(0x100, image.size()), image);
  else
    EXPECT_EQ(chip.code.substr(0x100, image.size()), std::string(image.size(), '\xFF'));
}

INSTANTIATE_TEST_SUITE_P(
    Versions, UvhostDownload,
    testing::Values(
        DownloadCase{"V3Kind3ResetAndRun",
                     "KYRAM1",
                     {},
                     "",
                     BannerV3("KYRAM1", "16", "256", "4", "03.03.03.01", "5.000000", "FULL SPEED"),
                     true,
                     true,
                     true},
        DownloadCase{"V3Kind2LowSpeed33V",
                     "KYRAM1",
                     {"--version", "KYRAM1.03.02.03.07"},
                     "VDD=0\r\nClkfrequency=1\r\n",
                     BannerV3("KYRAM1", "16", "256", "4", "03.02.03.07", "3.300000", "LOW SPEED"),
                     false,
                     true,
                     false},
        DownloadCase{"V3Kind2From00",
                     "KYRAM1",
                     {"--version", "kyram1.03.00.03.01"},
                     "",
                     BannerV3("KYRAM1", "16", "256", "4", "03.00.03.01", "5.000000", "FULL SPEED"),
                     false,
                     true,
                     false},
        DownloadCase{"V3NoDownloadKind",
                     "KYRAM1",
                     {"--version", "KYRAM1.03.01.03.01"},
                     "",
                     BannerV3("KYRAM1", "16", "256", "4", "03.01.03.01", "5.000000", "FULL SPEED"),
                     false,
                     false,
                     false},
        DownloadCase{"V2Probe",
                     "KYRAV2A",
                     {},
                     "",
                     {"*** Vantor Probex Plug-in Version : V3.001 *** ",
                      "MCU              :            KYRAV2A ",
                      "ROM Size         :            16 KB",
                      "XRAM Size        :            256 Byte", "Breakpoint       :            2  ",
                      "Probex Version    :            01.02.01 ",
                      "ID Check Done.Rom MacroErase Done.Rom Write Done: 700 bytes programmed."},
                     false,
                     true,
                     false}),
    [](const testing::TestParamInfo<DownloadCase>& info) { return std::string(info.param.name); });

TEST_F(UvhostSession, CodeBeyondTheChipIsRefusedWithAMessage) {
  StartProbe("KYRAM1");
  // 16 KiB of code: a binary placed 16 bytes below the end runs past it.
  std::string program = WriteProgram("big.bin", Pattern(64, 5));
  auto result =
      Uvhost({"--mcu", "KYRAM1", "--load", program + "@0x3FF0", "start", "download", "end"});
  testsupport::ChipState chip = StopProbe();
  EXPECT_EQ(result.exitCode, 1);
  Lines lines = SplitLines(result.output);
  EXPECT_TRUE(Contains(lines, "download: error: the download failed (1)")) << result.output;
  EXPECT_EQ(Boxes(),
            (Lines{"VANTOR\tUnable to import bin into cache.\\nPlease Check your code size."}));
  EXPECT_FALSE(Contains(Trace(), "F4:03")) << "nothing is erased or programmed";
  EXPECT_EQ(chip.code, std::string(chip.code.size(), '\xFF'));
}

TEST_F(UvhostSession, DownloadWithoutSegmentFailsSilently) {
  StartProbe("KYRAM1", {"--version", "KYRAM1.03.01.03.01"});
  auto result = Uvhost({"--mcu", "KYRAM1", "start", "download"});
  StopProbe();
  EXPECT_EQ(result.exitCode, 1);
  Lines lines = SplitLines(result.output);
  EXPECT_TRUE(Contains(lines, "download: error: the download failed (1)")) << result.output;
  EXPECT_TRUE(Contains(lines, "end: connection ended")) << "an open connection is ended at exit";
  EXPECT_TRUE(Boxes().empty()) << testsupport::ReadFile(boxes_.Path());
}

TEST_F(UvhostSession, NonKyraDeviceIsRefusedBeforeAnyProbeTraffic) {
  StartProbe("KYRAM1");
  auto result = Uvhost({"--mcu", "KYRAM1", "--device", "Acme 8051", "start"});
  StopProbe();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(Boxes(), (Lines{"VANTOR\tPlease select Kyra serises MCU!"}));
  EXPECT_TRUE(Trace().empty());
}

// ---- Start with debug --------------------------------------------------------------

struct DebugCase {
  const char* name;
  std::string mcu;
  bool kind3; // debug entry of a V3 probe: the upload is one bracketed stream
};
class UvhostDebugEntry : public UvhostSession, public testing::WithParamInterface<DebugCase> {};

TEST_P(UvhostDebugEntry, UploadsTheCodeAndServesReadsFromIt) {
  const DebugCase& c = GetParam();
  StartProbe(c.mcu);
  std::string image = Pattern(300, 9);
  std::string program = WriteProgram("app.ihx", IntelHex(0, image));
  auto result = Uvhost({"--json", "--mcu", c.mcu, "--load", program, "start", "download", "end",
                        "start-debug", "dump c:0x0010 32", "print c:0x012B", "end"});
  StopProbe();
  EXPECT_EQ(result.exitCode, 0) << result.output;
  Lines lines = SplitLines(result.output);
  std::string expected = "[";
  for (int i = 0x10; i < 0x30; ++i) {
    if (i > 0x10)
      expected += ",";
    expected += std::to_string(static_cast<uint8_t>(image[i]));
  }
  expected += "]";
  EXPECT_TRUE(Contains(lines, R"({"command":"dump","ok":true,"location":"c:0x0010","bytes":)" +
                                  expected + "}"))
      << result.output;
  EXPECT_TRUE(Contains(
      lines, R"({"command":"print","ok":true,"location":"c:0x012B","bytes":[)" +
                 std::to_string(static_cast<uint8_t>(image[0x12B])) +
                 "],\"value\":" + std::to_string(static_cast<uint8_t>(image[0x12B])) + "}"));

  // From the debug entry on: the whole code area is read once, 256 bytes
  // at a time, and no code read follows for the host's reads.
  Lines commands = Trace();
  auto entry = std::find(commands.rbegin(), commands.rend(), "F5:00");
  ASSERT_NE(entry, commands.rend());
  Lines session(entry.base() - 1, commands.end());
  EXPECT_EQ(Count(session, "F5:17"), 16384u / 256u);
  EXPECT_EQ(Contains(session, "F5:20"), c.kind3);
  EXPECT_EQ(Contains(session, "F5:21"), c.kind3);
  auto lastRead = std::find(session.rbegin(), session.rend(), "F5:17");
  Lines after(lastRead.base(), session.end());
  EXPECT_FALSE(Contains(after, "F5:17")) << testing::PrintToString(after);
}

INSTANTIATE_TEST_SUITE_P(Kinds, UvhostDebugEntry,
                         testing::Values(DebugCase{"V3Kind3", "KYRAM1", true},
                                         DebugCase{"V2Kind2", "KYRAV2A", false}),
                         [](const testing::TestParamInfo<DebugCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- Running and stopping ----------------------------------------------------------

TEST_F(UvhostSession, RunStoppedFromASecondThreadThenSteppedAndRunToAnAddress) {
  StartProbe("KYRAM1", {"--cpu-hz", "1000000"});
  // 0000: INC A; 0001: SJMP 0000
  std::string program = WriteProgram("loop.hex", IntelHex(0, std::string("\x04\x80\xFD", 3)));
  auto result = Uvhost({"--mcu", "KYRAM1", "--load", program, "start", "download", "end",
                        "start-debug", "go for 300", "step 2", "go c:0x0001", "stop", "end"});
  StopProbe();
  EXPECT_EQ(result.exitCode, 0) << result.output;
  Lines lines = SplitLines(result.output);
  auto go = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind("go: stopped at c:0x000", 0) == 0;
  });
  ASSERT_NE(go, lines.end()) << result.output;
  EXPECT_TRUE(go->find("by the stop request") != std::string::npos) << *go;
  // Two instructions later the loop is where it was.
  std::string pc = go->substr(std::string("go: stopped at ").size(), 8);
  EXPECT_TRUE(Contains(lines, "step: pc " + pc + " after 2 instruction(s)")) << result.output;
  EXPECT_TRUE(Contains(lines, "go: reached c:0x0001"));
  EXPECT_TRUE(Contains(lines, "stop: stopped")) << "a stop with nothing running answers 1";
  EXPECT_TRUE(Boxes().empty()) << testsupport::ReadFile(boxes_.Path());
}

TEST_F(UvhostSession, UnpluggedProbeDuringARunLosesTheConnection) {
  // The probe goes away at the run command.
  StartProbe("KYRAM1", {"--fault", "unplug=F5:06"});
  auto result = Uvhost({"--json", "--mcu", "KYRAM1", "start-debug", "go for 2000", "regs"});
  probe_->Stop();
  EXPECT_EQ(result.exitCode, 1);
  Lines lines = SplitLines(result.output);
  EXPECT_TRUE(Contains(lines, R"({"event":"lost"})")) << result.output;
  auto failed = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.rfind(R"({"command":"go","ok":false,"error":"the connection was lost")", 0) == 0;
  });
  EXPECT_NE(failed, lines.end()) << result.output;
  EXPECT_FALSE(Boxes().empty()) << "the driver reports the probe error";
  // No end command reaches a driver that released everything itself.
  EXPECT_FALSE(Contains(lines, R"({"command":"end","ok":true})"));
}

// After "Application is running..." the downloaded program runs: its serial
// output reaches the virtual probe's UART capture.
TEST_F(UvhostSession, ProgramRunsAfterResetAndRun) {
  std::string uart = dir_.File("uart.txt");
  StartProbe("KYRAM1", {"--cpu-hz", "1000000", "--uart", uart});
  // MOV SCON,#0x40; MOV SBUF,#'A'; SJMP $
  std::string code = "\x75\x98\x40\x75\x99\x41\x80\xFE";
  std::string program = WriteProgram("uart.hex", IntelHex(0, code));
  auto result =
      Uvhost({"--mcu", "KYRAM1", "--load", program, "start", "download", "wait 300", "end"});
  StopProbe();
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(testsupport::ReadFile(uart), "A");
}

// Where no dialog can be shown, the Flash Download options are shown and
// changed by command, through the dialog's own logic: the file ends up as
// the dialog's OK leaves it, and a start then uses it.
TEST_F(UvhostSession, FlashDownloadOptionsByCommand) {
  auto result = Uvhost({"--json", "--keep-going", "option Verify false", "option VDD 3.3V",
                        "option Info_enable true", "option Nothing 1"});
  EXPECT_EQ(result.exitCode, 1) << result.output;
  Lines lines = SplitLines(result.output);
  EXPECT_TRUE(Contains(lines, R"({"command":"option","ok":true,"name":"Verify","value":"false"})"))
      << result.output;
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.rfind(R"({"command":"option","ok":false)", 0) == 0;
                          }),
            2)
      << result.output;
  const std::string settings =
      testsupport::ReadFile(testsupport::Join(dir_.File("Vantor"), "DebugSettings.ini"));
  EXPECT_NE(settings.find("Verify=false\r\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("VDD=0\r\n"), std::string::npos) << settings;
  // The dialog's disabled control cannot be changed, and nothing else either.
  EXPECT_NE(settings.find("Info_enable=false\r\n"), std::string::npos) << settings;
}

// The dialog shows "Load code with info" always clear, but a start uses the
// stored value: the listing shows both.
TEST_F(UvhostSession, OptionsListTheStoredInfoFlag) {
  WriteSettings("Info_enable=true\r\n");
  auto result = Uvhost({"options"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_TRUE(Contains(SplitLines(result.output),
                       "  Info_enable = false  [fixed]  stored true (what a start uses)"))
      << result.output;
  result = Uvhost({"--json", "options"});
  EXPECT_NE(
      result.output.find(
          R"("name":"Info_enable","label":"Load code with info","value":"false","changeable":false,"stored":"true"})"),
      std::string::npos)
      << result.output;
}

// A debug start declares every code bank of the MCU to the driver, as the
// IDE does, so a breakpoint in bank 1 of a Kyra M4 (128 KiB) has its
// attribute word and is taken.
TEST_F(UvhostSession, BreakpointsInEveryCodeBankAreTaken) {
  StartProbe("KYRAM4");
  auto result = Uvhost({"--mcu", "KYRAM4", "start-debug", "break c:0x10005", "break c:0x0005",
                        "breaks", "delete c:0x10005", "breaks", "end"});
  StopProbe();
  EXPECT_EQ(result.exitCode, 0) << result.output;
  Lines lines = SplitLines(result.output);
  EXPECT_TRUE(Contains(lines, "break: 1 at c:0x010005")) << result.output;
  EXPECT_TRUE(Contains(lines, "break: 2 at c:0x0005"));
  EXPECT_TRUE(ContainsRun(lines, {"breaks: 2 breakpoint(s)",
                                  "  1  c:0x010005  enabled  count 1/1  driver 0x0008",
                                  "  2  c:0x0005  enabled  count 1/1  driver 0x0008"}))
      << result.output;
  EXPECT_TRUE(ContainsRun(
      lines, {"breaks: 1 breakpoint(s)", "  2  c:0x0005  enabled  count 1/1  driver 0x0008"}));
}

#if defined(PROBEX_BANKED_PROGRAM)
// The banked program as the Kyra M4 holds it: 128 KiB, page 1 with the
// common area (everything below 0x8000) copied from page 0, so that the
// trampoline that switches pages goes on at the same address in page 1.
std::string BankedImage() {
  hexfile::HexImage hex = hexfile::ParseIntelHex(testsupport::ReadFile(PROBEX_BANKED_PROGRAM));
  EXPECT_TRUE(hex.ok) << hex.Describe();
  std::string image(0x20000, '\xFF');
  for (const auto& segment : hex.segments)
    for (size_t i = 0; i < segment.bytes.size(); ++i)
      image[segment.address + i] = static_cast<char>(segment.bytes[i]);
  std::copy(image.begin(), image.begin() + 0x8000, image.begin() + 0x10000);
  return image;
}

// Twice lies at 0x18000, page 1's 0x8000: the breakpoint there is hit in
// page 1, reported at its banked address, and code, data and registers read
// there are page 1's.
TEST_F(UvhostSession, ABankedProgramStopsInPageOneAndIsReadThere) {
  const std::string image = BankedImage();
  const std::string program = WriteProgram("banked.bin", image);
  char twice[16];
  std::snprintf(twice, sizeof twice, "%02x %02x %02x", static_cast<uint8_t>(image[0x18000]),
                static_cast<uint8_t>(image[0x18001]), static_cast<uint8_t>(image[0x18002]));
  StartProbe("KYRAM4", {"--cpu-hz", "12000000"});
  auto result =
      Uvhost({"--mcu", "KYRAM4", "--load", program, "start", "download", "end", "start-debug",
              "break c:0x18000", "go", "regs", "print d:0xB1", "dump c:0x18000 3", "step 1", "regs",
              "delete all", "break c:0x8000", "go for 500", "end"});
  StopProbe();
  EXPECT_EQ(result.exitCode, 0) << result.output;
  Lines lines = SplitLines(result.output);
  EXPECT_TRUE(Contains(lines, "go: stopped at c:0x018000, breakpoint 1")) << result.output;
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("regs: ", 0) == 0 && line.find(" pc=c:0x018000") != std::string::npos;
  })) << result.output;
  EXPECT_TRUE(Contains(lines, "print: d:0x00B1 = 01 (1)")) << result.output;
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [&](const std::string& line) {
                            return line.rfind("  c:0x018000", 0) == 0 &&
                                   line.find(twice) != std::string::npos;
                          }))
      << "the code read in page 1 is page 1's:\n"
      << result.output;
  // Page 0 has nothing at 0x8000: a breakpoint there is never hit while the
  // CPU runs Twice in page 1.
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("go: stopped at c:0x8000", 0) == 0;
  })) << result.output;
}
#endif

#if defined(PROBEX_CALLS_PROGRAM_DIR)
// ---- Source-level names: calls.c compiled with sdcc --debug ----------------------

// The line of calls.c that holds `text`, counted from 1.
int LineOf(const std::string& text) {
  using testsupport::Join;
  Lines source = SplitLines(testsupport::ReadFile(
      Join(Join(Join(testsupport::SourceDir(), "tests"), "c_programs"), "calls.c")));
  for (size_t i = 0; i < source.size(); ++i)
    if (source[i].find(text) != std::string::npos)
      return static_cast<int>(i) + 1;
  ADD_FAILURE() << "calls.c has no line with " << text;
  return 0;
}

// The lines that start with `prefix`, in order.
Lines LinesStarting(const Lines& lines, const std::string& prefix) {
  Lines found;
  for (const std::string& line : lines)
    if (line.rfind(prefix, 0) == 0)
      found.push_back(line);
  return found;
}

// The first line that starts with `prefix`, or "".
std::string LineStarting(const Lines& lines, const std::string& prefix) {
  Lines found = LinesStarting(lines, prefix);
  return found.empty() ? std::string() : found[0];
}

// Text after `from` up to and including the first ')': "c:0x0072 (add+2, calls.c:16)".
std::string NamedLocation(const std::string& line, const std::string& from) {
  size_t at = line.find(from);
  if (at == std::string::npos)
    return {};
  size_t close = line.find(')', at);
  return close == std::string::npos ? std::string()
                                    : line.substr(at + from.size(), close + 1 - at - from.size());
}

bool AnyContains(const Lines& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

class UvhostSourceLevel : public UvhostSession {
protected:
  // The compiled program's files of these kinds, copied into the test's folder.
  std::string CopyProgram(const std::vector<std::string>& extensions) {
    for (const std::string& extension : extensions) {
      std::string built = testsupport::Join(PROBEX_CALLS_PROGRAM_DIR, "calls" + extension);
      std::string bytes = testsupport::ReadFile(built);
      EXPECT_FALSE(bytes.empty()) << built;
      testsupport::WriteFile(dir_.File("calls" + extension), bytes);
    }
    return dir_.File("calls.ihx");
  }
  platform::RunResult Session(const std::string& program, std::vector<std::string> commands,
                              bool json = false) {
    std::vector<std::string> args = {"--mcu", "KYRAM1",   "--load", program,
                                     "start", "download", "end",    "start-debug"};
    if (json)
      args.insert(args.begin(), "--json");
    args.insert(args.end(), commands.begin(), commands.end());
    args.push_back("end");
    StartProbe("KYRAM1", {"--cpu-hz", "12000000"});
    platform::RunResult result = Uvhost(args);
    StopProbe();
    return result;
  }
};

// With the .cdb beside the program: a source line and a function as
// breakpoints, and every stop named by function, offset, file and line.
TEST_F(UvhostSourceLevel, BreaksAtLinesAndFunctionsAndNamesStopsByLine) {
  const std::string program = CopyProgram({".ihx", ".map", ".cdb", ".rst"});
  const int declaration = LineOf("unsigned char sum;"); // no code: the next line has it
  const int sum = LineOf("sum = a + b;");
  const int kept = LineOf("kept[0] = n;"); // countdown's first line after its prologue
  const int total = LineOf("total += value;");
  auto result = Session(program, {"break calls.c:" + std::to_string(declaration), "go", "regs",
                                  "step", "delete all", "break countdown", "go", "step 3",
                                  "go calls.c:" + std::to_string(total), "breaks"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  Lines lines = SplitLines(result.output);

  std::string atSum = NamedLocation(LineStarting(lines, "break: 1 at "), "break: 1 at ");
  EXPECT_EQ(atSum.substr(0, 4), "c:0x") << result.output;
  EXPECT_NE(atSum.find(" (add+"), std::string::npos) << atSum;
  EXPECT_NE(atSum.find(", calls.c:" + std::to_string(sum) + ")"), std::string::npos) << atSum;
  EXPECT_TRUE(Contains(lines, "go: stopped at " + atSum + ", breakpoint 1")) << result.output;
  std::string regs = LineStarting(lines, "regs: ");
  EXPECT_NE(regs.find(" pc=" + atSum), std::string::npos) << regs;
  Lines steps = LinesStarting(lines, "step: pc ");
  ASSERT_EQ(steps.size(), 2u) << result.output;
  EXPECT_NE(steps[0].find(" (add+"), std::string::npos) << steps[0];
  EXPECT_NE(steps[0].find(", calls.c:"), std::string::npos) << steps[0];

  // After the prologue: past the function's first instruction, on its first body line.
  std::string atKept = NamedLocation(LineStarting(lines, "break: 2 at "), "break: 2 at ");
  EXPECT_NE(atKept.find(" (countdown+"), std::string::npos) << result.output;
  EXPECT_NE(atKept.find(", calls.c:" + std::to_string(kept) + ")"), std::string::npos) << atKept;
  EXPECT_TRUE(Contains(lines, "go: stopped at " + atKept + ", breakpoint 2")) << result.output;
  EXPECT_NE(steps[1].find(" (countdown+"), std::string::npos) << steps[1];

  std::string reached = LineStarting(lines, "go: reached ");
  EXPECT_NE(reached.find(" (main+"), std::string::npos) << result.output;
  EXPECT_NE(reached.find(", calls.c:" + std::to_string(total) + ")"), std::string::npos) << reached;
  EXPECT_TRUE(Contains(lines, "  2  " + atKept + "  enabled  count 1/1  driver 0x0008"))
      << result.output;
  EXPECT_FALSE(AnyContains(lines, "A$")) << result.output;
  EXPECT_FALSE(AnyContains(lines, "$")) << "no label of the compiler's debug records:\n"
                                        << result.output;
  EXPECT_TRUE(Boxes().empty()) << testsupport::ReadFile(boxes_.Path());
}

// --json gives the function, offset, file and line as fields of their own.
TEST_F(UvhostSourceLevel, JsonCarriesFunctionAndLineFields) {
  const std::string program = CopyProgram({".ihx", ".map", ".cdb", ".rst"});
  const std::string sum = std::to_string(LineOf("sum = a + b;"));
  auto result = Session(program, {"break add", "go", "regs", "step"}, true);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  Lines lines = SplitLines(result.output);
  std::string brk = LineStarting(lines, R"({"command":"break","ok":true,"breakpoint":1,)");
  EXPECT_NE(brk.find(R"(,"function":"add","offset":)"), std::string::npos) << result.output;
  EXPECT_NE(brk.find(R"(,"file":"calls.c","line":)" + sum + ","), std::string::npos) << brk;
  std::string go = LineStarting(lines, R"({"command":"go","ok":true,)");
  EXPECT_NE(go.find(R"(,"function":"add","offset":)"), std::string::npos) << go;
  EXPECT_NE(go.find(R"(,"file":"calls.c","line":)" + sum + ","), std::string::npos) << go;
  EXPECT_NE(go.find(R"("reason":"breakpoint","breakpoint":1})"), std::string::npos) << go;
  std::string regs = LineStarting(lines, R"({"command":"regs","ok":true,)");
  EXPECT_NE(regs.find(R"("function":"add","offset":)"), std::string::npos) << regs;
  std::string step = LineStarting(lines, R"({"command":"step","ok":true,)");
  EXPECT_NE(step.find(R"("function":"add","offset":)"), std::string::npos) << step;
  EXPECT_NE(step.find(R"("file":"calls.c","line":)"), std::string::npos) << step;
  EXPECT_FALSE(AnyContains(lines, "A$")) << result.output;
}

// The map alone (sdcc --debug wrote its labels into it): addresses are named
// by C symbols only, as without --debug, and no source-level field appears.
TEST_F(UvhostSourceLevel, AMapAloneNamesNoCompilerLabel) {
  const std::string program = CopyProgram({".ihx", ".map"});
  auto result = Session(program, {"regs", "step 3", "break main", "go", "break calls.c:16"});
  EXPECT_EQ(result.exitCode, 1) << result.output;
  Lines lines = SplitLines(result.output);
  EXPECT_NE(LineStarting(lines, "regs: ").find(" pc=c:0x0000"), std::string::npos) << result.output;
  EXPECT_NE(LineStarting(lines, "break: 1 at ").find(" (main)"), std::string::npos)
      << result.output;
  EXPECT_NE(LineStarting(lines, "go: stopped at ").find(" (main), breakpoint 1"), std::string::npos)
      << result.output;
  EXPECT_TRUE(Contains(lines, "break: error: 'calls.c:16' is a source line: no debug "
                              "information (.cdb) is loaded"))
      << result.output;
  EXPECT_FALSE(AnyContains(lines, "A$")) << result.output;
  EXPECT_FALSE(AnyContains(lines, "$")) << result.output;
}
#endif

} // namespace
