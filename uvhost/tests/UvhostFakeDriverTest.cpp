// The staged uvhost against a stand-in driver (tests/fakedriver): what it
// binds and in which order, what it answers to the driver's callbacks, what
// its breakpoint records hold, and how commands print and end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "StagePaths.h"
#include "TextLines.h"
#include "platform/Module.h"
#include "platform/Process.h"

namespace {

using testsupport::Lines;
using testsupport::SplitLines;

// The host library's stand-in driver, built in its tests' folder.
std::string FakeDriver() {
  // Takes the test executable's folder, steps one more folder up as the build tree, then joins
  // agdihost/tests/fakedriver and the driver name with the platform's module suffix.
  std::string exe = platform::ExecutablePath();
  std::string build = exe.substr(0, exe.find_last_of("\\/"));
  build = build.substr(0, build.find_last_of("\\/")); // the build tree
  for (const char* folder : {"agdihost", "tests", "fakedriver"})
    build = testsupport::Join(build, folder);
  return testsupport::Join(build, std::string("Vantor8051") + platform::ModuleSuffix());
}

// What SDCC's linker writes, cut down to the lines the host reads.
const char kMap[] =
    R"(Area                                    Addr        Size        Decimal Bytes (Attributes)
--------------------------------        ----        ----        ------- ----- ------------
DSEG                                00000000    00000080 =         128. bytes (REL,CON)

      Value  Global                              Global Defined In Module
      -----  --------------------------------   ------------------------
     00000008  _dv                                t

Area                                    Addr        Size        Decimal Bytes (Attributes)
--------------------------------        ----        ----        ------- ----- ------------
XSEG                                00000300    00000002 =           2. bytes (REL,CON,XDATA)

      Value  Global                              Global Defined In Module
      -----  --------------------------------   ------------------------
D:   00000300  _counter                           t

Area                                    Addr        Size        Decimal Bytes (Attributes)
--------------------------------        ----        ----        ------- ----- ------------
CSEG                                00000062    00000039 =          57. bytes (REL,CON,CODE)

      Value  Global                              Global Defined In Module
      -----  --------------------------------   ------------------------
C:   00000062  _work                              t
C:   00000084  _main                              t
)";

// Written as app.ihx. The tests expect the load to report these records as 2 segments and 9 bytes,
// and the four names of kMap as its 4 symbols.
const char kIhx[] = ":03000000020006F5\n"
                    ":03005F0002000399\n"
                    ":0300030002008474\n"
                    ":00000001FF\n";

// Each test gets a fresh temporary folder holding app.ihx and app.map side by side, so the map is
// found beside the program. TearDown removes the folder and ignores any error.
class UvhostFake : public testing::Test {
protected:
  void SetUp() override {
    dir_ = testsupport::MakeTempDir("uvhost-fake");
    testsupport::WriteFile(testsupport::Join(dir_, "app.ihx"), kIhx);
    testsupport::WriteFile(testsupport::Join(dir_, "app.map"), kMap);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // Puts --driver with the fake in front of the arguments unless withDriver is false. It runs the
  // staged uvhost in dir_ with a 60-second limit, and a timeout fails the test with the captured
  // output.
  platform::RunResult Run(std::vector<std::string> args, bool withDriver = true) {
    if (withDriver)
      args.insert(args.begin(), {"--driver", FakeDriver()});
    platform::RunResult result =
        platform::RunAndCapture(testsupport::StagedProgram("uvhost"), args, 60000, dir_);
    EXPECT_FALSE(result.timedOut) << result.output;
    return result;
  }
  std::string App() { return testsupport::Join(dir_, "app.ihx"); }
  std::string dir_;
};

// Compares the whole output line by line. The "fake:" lines are what the fake driver reports it
// received, such as the MCU text as typed and the two segments handed over by download.
TEST_F(UvhostFake, BindsInTheIdesOrderAndHandsOverDeviceAndSegments) {
  auto result = Run({"--mcu", "kyram1", "--load", App(), "start", "download", "reset", "end"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(SplitLines(result.output),
            (Lines{"load: " + App() + ": 2 segment(s), 9 bytes, 4 symbols",
                   // window, message number, callback, breakpoint list, PC variable, menu
                   "fake: order 030A 0311 0312 030E 030F 0307 030A 0100 ",
                   "fake: device \"Kyra 8051 series\" mcu \"kyram1\" debug 0", "start: connected",
                   "fake: segment 0x0000 6 bytes, first 0x02",
                   "fake: segment 0x005F 3 bytes, first 0x02", "download: done", "fake: reset",
                   "reset: done", "fake: end", "end: connection ended"}));
}

// The .cdb beside the program is read with it; one that cannot be read
// fails the load as an unreadable map does, rather than leave the program
// without the names its user expects.
TEST_F(UvhostFake, TheCdbBesideTheProgramIsReadWithIt) {
  const std::string cdb = testsupport::Join(dir_, "app.cdb");
  testsupport::WriteFile(cdb, "M:app\n"
                              "F:G$main$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
                              "L:C$app.c$3$1_0$1:84\n"
                              "L:G$main$0$0:84\n"
                              "L:C$app.c$5$1_0$1:87\n"
                              "L:XG$main$0$0:90\n");
  // Both breaks are expected at c:0x0087, the address of the app.c line-5 record, while print main
  // shows main's own address, c:0x0084.
  auto result = Run({"--mcu", "KYRAM1", "--load", App(), "start-debug", "break app.c:4",
                     "break main", "print main", "end"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  Lines lines = SplitLines(result.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0],
            "load: " + App() + ": 2 segment(s), 9 bytes, 4 symbols, 1 C function(s) from " + cdb);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "break: 1 at c:0x0087 (main+3, app.c:5)"),
            lines.end())
      << result.output;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "break: 2 at c:0x0087 (main+3, app.c:5)"),
            lines.end())
      << result.output;
  EXPECT_NE(result.output.find("print: c:0x0084 (main, app.c:3) = "), std::string::npos)
      << result.output;

  // A file with no SDCC records makes the load fail with status 2, and the load error is the only
  // line of output.
  testsupport::WriteFile(cdb, "this is no .cdb\n");
  result = Run({"--mcu", "KYRAM1", "--load", App(), "start"});
  EXPECT_EQ(result.exitCode, 2) << result.output;
  EXPECT_EQ(SplitLines(result.output),
            (Lines{"load: error: cannot read the debug information " + cdb +
                   ": no SDCC debug records (not a .cdb of sdcc --debug?)"}));
}

// Against the plain start in the first test, the fake's order list has one more entry before the
// last, and the fake reports debug 1.
TEST_F(UvhostFake, DebugRequestComesBeforeTheStart) {
  auto result = Run({"--mcu", "KYRAM1", "start-debug"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(SplitLines(result.output),
            (Lines{"fake: order 030A 0311 0312 030E 030F 0307 030A 0308 0100 ",
                   "fake: device \"Kyra 8051 series\" mcu \"KYRAM1\" debug 1",
                   "start-debug: connected, debug mode", "fake: end", "end: connection ended"}));
}

// A device text other than the one the fake expects makes start fail. download is never run, so
// only three lines appear and the exit status is 1.
TEST_F(UvhostFake, RefusedStartStopsTheScriptWithStatusOne) {
  auto result = Run({"--mcu", "KYRAM1", "--device", "Acme 8051", "start", "download"});
  EXPECT_EQ(result.exitCode, 1);
  Lines lines = SplitLines(result.output);
  ASSERT_EQ(lines.size(), 3u) << result.output;
  EXPECT_EQ(lines[1], "fake: device \"Acme 8051\" mcu \"KYRAM1\" debug 0");
  EXPECT_EQ(lines[2], "start: error: the driver did not start (1)");
}

// Without --load there is no segment to hand over. The fake fails the download, which is the
// fourth line of output.
TEST_F(UvhostFake, DownloadWithoutProgramHandsOverNoSegment) {
  auto result = Run({"--mcu", "KYRAM1", "start", "download"});
  EXPECT_EQ(result.exitCode, 1);
  Lines lines = SplitLines(result.output);
  ASSERT_GE(lines.size(), 4u) << result.output;
  EXPECT_EQ(lines[3], "download: error: the download failed (1)");
}

TEST_F(UvhostFake, BreakpointRecordsCarryFlagsAddressCountAndCommand) {
  auto result = Run({"--mcu", "KYRAM1", "--load", App(), "start-debug", "break main count 2",
                     "break work do \"print x:counter\"", "disable 2", "go", "breaks"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  Lines lines = SplitLines(result.output);
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("fake: AG_BreakFunc 1 at 0xFF000084")) << result.output;
  EXPECT_TRUE(has("break: 1 at c:0x0084 (main), count 2"));
  EXPECT_TRUE(has("break: 2 at c:0x0062 (work), do \"print x:counter\""));
  EXPECT_TRUE(has("fake: AG_BreakFunc 4 at 0xFF000062"));
  // First pass: the driver sees both records; the count goes down to 1 and
  // the host runs on; the second pass stops.
  EXPECT_TRUE(has("fake: run sees [flags 0x10 address 0xFF000084 count 2 command -]"
                  "[flags 0x00 address 0xFF000062 count 1 command print x:counter]"));
  EXPECT_TRUE(has("fake: run sees [flags 0x10 address 0xFF000084 count 1 command -]"
                  "[flags 0x00 address 0xFF000062 count 1 command print x:counter]"));
  EXPECT_TRUE(has("go: stopped at c:0x0084 (main), breakpoint 1"));
  // After the go, breakpoint 1 lists its count as 1/2, the decremented count against the count
  // given. The disabled breakpoint 2 still lists its command.
  EXPECT_TRUE(has("  1  c:0x0084 (main)  enabled  count 1/2  driver 0x0008"));
  EXPECT_TRUE(
      has("  2  c:0x0062 (work)  disabled  count 1/1  driver 0x0040  do \"print x:counter\""));
}

// The fake meets the breakpoint on every run, so only the "for 300" stop request ends the go.
TEST_F(UvhostFake, CommandBreakpointPrintsItsTextAndRunsOn) {
  auto result = Run({"--mcu", "KYRAM1", "--load", App(), "start-debug",
                     "break main do \"hello there\"", "go for 300"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // The fake meets the one breakpoint on every run: the host prints the
  // command each time until the stop request ends the run.
  EXPECT_NE(result.output.find("Breakpoint command: hello there"), std::string::npos);
  EXPECT_NE(result.output.find("go: stopped at c:0x0084 (main)"), std::string::npos)
      << result.output;
}

// "go for 200" sends the stop request 200 ms into the run, and the fake reports its stop at
// c:0x0777. The following "stop" is still expected to report "stopped".
TEST_F(UvhostFake, StopRequestComesFromASecondThread) {
  auto result = Run({"--mcu", "KYRAM1", "start-debug", "go for 200", "stop"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  Lines lines = SplitLines(result.output);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "go: stopped at c:0x0777 by the stop request"),
            lines.end())
      << result.output;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "stop: stopped"), lines.end());
}

// "write x:counter 0x2a 1" writes two bytes, and print reads them back as 0x2a + 0x01 × 256 = 298.
// "write d:0x81 7" shows up as sp=0x07, because regs reads sp as DATA byte 0x81.
TEST_F(UvhostFake, MemoryRegistersAndRegisterView) {
  auto result =
      Run({"--mcu", "KYRAM1", "--load", App(), "start-debug", "download", "write x:counter 0x2a 1",
           "print x:counter 2", "write d:0x81 7", "reg r3 0x33", "reg dptr 0x1234", "reg pc main",
           "regs", "dump c:0 8", "regview dptr 0x4321", "regview", "step 3"});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  Lines lines = SplitLines(result.output);
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("write: 2 byte(s) at x:0x0300 (counter)")) << result.output;
  EXPECT_TRUE(has("print: x:0x0300 (counter) = 2a 01 (298)"));
  EXPECT_TRUE(has("regs: r0=0x00 r1=0x00 r2=0x00 r3=0x33 r4=0x00 r5=0x00 r6=0x00 r7=0x00 a=0x00 "
                  "b=0x00 sp=0x07 psw=0x00 dptr=0x1234 pc=c:0x0084 (main)"));
  EXPECT_TRUE(has("fake: AG_AllReg 1"));
  EXPECT_TRUE(has("  c:0x0000  02 00 06 02 00 84 00 00"));
  EXPECT_TRUE(has("regview: dptr set to 0x4321"));
  EXPECT_TRUE(has("fake: register view refreshed"));
  EXPECT_TRUE(has("  dptr   0x4321"));
  EXPECT_TRUE(has("  PC  $  0x0084"));
  EXPECT_TRUE(has("step: pc c:0x0087 after 3 instruction(s)"));
}

// Every output line must be a JSON object. Driver texts arrive as event objects. The failing
// "print x:nosuch" makes the exit status 1 while the automatic end still succeeds.
TEST_F(UvhostFake, JsonModeGivesOneObjectPerLine) {
  auto result = Run(
      {"--json", "--mcu", "KYRAM1", "--load", App(), "start-debug", "print dv", "print x:nosuch"});
  EXPECT_EQ(result.exitCode, 1);
  Lines lines = SplitLines(result.output);
  for (const std::string& line : lines)
    EXPECT_TRUE(line.size() > 2 && line.front() == '{' && line.back() == '}') << line;
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has(
      R"({"event":"text","text":"fake: device \"Kyra 8051 series\" mcu \"KYRAM1\" debug 1\n","download":false})"))
      << result.output;
  EXPECT_TRUE(has(R"({"command":"start-debug","ok":true,"result":0})"));
  EXPECT_TRUE(has(
      R"({"command":"print","ok":true,"location":"d:0x0008","symbol":"dv","bytes":[0],"value":0})"));
  EXPECT_TRUE(has(R"({"command":"print","ok":false,"error":"unknown symbol 'nosuch'"})"));
  EXPECT_TRUE(has(R"({"command":"end","ok":true})"));
}

// The MCU name LOSTME makes the fake drop the connection. start-debug fails, and without
// --keep-going regs never runs.
TEST_F(UvhostFake, LostConnectionFailsTheCommand) {
  auto result = Run({"--mcu", "LOSTME", "start-debug", "regs"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("Connection lost: the driver has released the probe"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("start-debug: error: the connection was lost"), std::string::npos);
}

// The script has CRLF line ends, a comment line, a blank line and an unknown command. --keep-going
// lets menu and update-flash run after bogus fails, and the exit status is still 1.
TEST_F(UvhostFake, ScriptAndKeepGoing) {
  testsupport::WriteFile(testsupport::Join(dir_, "session.txt"),
                         "# a comment\r\nstart-debug\r\n\r\nbogus\r\nmenu\r\nupdate-flash\r\n");
  auto result =
      Run({"--mcu", "KYRAM1", "--keep-going", "-s", testsupport::Join(dir_, "session.txt")});
  EXPECT_EQ(result.exitCode, 1);
  Lines lines = SplitLines(result.output);
  auto has = [&](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  EXPECT_TRUE(has("bogus: error: unknown command (uvhost --help lists them)")) << result.output;
  EXPECT_TRUE(has("menu: \"Update Flash\""));
  EXPECT_TRUE(has("fake: Update Flash called"));
  EXPECT_TRUE(has("update-flash: \"Update Flash\" done"));
}

// One usage failure per case. An argument of "<dir>" is replaced by the path of bad.hex in the
// test's folder.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  bool withDriver;
  const char* text; // in the output
};
class UvhostUsage : public UvhostFake, public testing::WithParamInterface<UsageCase> {};
TEST_P(UvhostUsage, ExitsWithTwo) {
  std::vector<std::string> args;
  for (const std::string& a : GetParam().args)
    args.push_back(a == "<dir>" ? testsupport::Join(dir_, "bad.hex") : a);
  // bad.hex is written only when the second argument is "<dir>", which is the case in both BadHex
  // cases. Its first record carries a wrong checksum, per the expected message.
  if (GetParam().args.size() > 1 && GetParam().args[1] == "<dir>")
    testsupport::WriteFile(testsupport::Join(dir_, "bad.hex"), ":0100000001FF\n:00000001FF\n");
  // The NoDriver case runs without the fake, so its own --driver path is the only driver given.
  auto result = Run(args, GetParam().withDriver);
  EXPECT_EQ(result.exitCode, 2) << result.output;
  EXPECT_NE(result.output.find(GetParam().text), std::string::npos) << result.output;
}
INSTANTIATE_TEST_SUITE_P(
    Cases, UvhostUsage,
    testing::Values(
        UsageCase{"UnknownOption", {"--bogus"}, true, "uvhost: unknown option --bogus"},
        UsageCase{"MissingValue", {"--mcu"}, true, "uvhost: --mcu needs a value"},
        UsageCase{"NoDriver",
                  {"--driver", "nowhere/Vantor8051.dll", "start"},
                  false,
                  "uvhost: cannot load the driver nowhere/Vantor8051.dll"},
        UsageCase{"BadHex", {"--load", "<dir>"}, true, "load: error: " /* then the path */},
        UsageCase{"BadHexLine",
                  {"--load", "<dir>"},
                  true,
                  "line 1: checksum error (the record says 0xFF, its bytes need 0xFE)"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// Runs without a driver; help must still succeed and list these options and command usages.
TEST_F(UvhostFake, HelpDocumentsTheCommands) {
  auto result = Run({"--help"}, false);
  EXPECT_EQ(result.exitCode, 0);
  for (const char* word : {"--json", "start-debug", "break LOC", "regview", "print LOC", "-s FILE"})
    EXPECT_NE(result.output.find(word), std::string::npos) << word;
}

} // namespace
