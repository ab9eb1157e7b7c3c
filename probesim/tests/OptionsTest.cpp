/*
 * Checks ParseOptions from probesim's options code and the ParseNumber and ParseHex helpers that
 * both probexsim command lines share. Each test builds a fresh SimOptions, runs one argument list
 * and then reads fields or the error text; only the last test reuses one SimOptions across two
 * calls. The tables show which inputs must be refused and the exact message each refusal gives.
 */
#include <gtest/gtest.h>

#include "Numbers.h"
#include "Options.h"

namespace probesim {
namespace {

// Of the four --fault values, only timeout and wrong-echo become entries in o.faults; id-ones sets
// chip.idOverride to all ones and corrupt sets chip.corruptAddress, so faults.size() is 2. Both
// "--fault x" and "--fault=x" are accepted, and the fault arguments are hexadecimal ("f4:02" gives
// group 0xF4 and code 0x02, "1A0" gives 0x1A0).
TEST(Options, FaultsAndSettings) {
  SimOptions o;
  std::string error;
  ASSERT_TRUE(ParseOptions({"--mcu", "KYRAM3", "--strict", "--fault", "timeout=7",
                            "--fault=wrong-echo=f4:02", "--fault", "id-ones", "--fault",
                            "corrupt=1A0", "--supply-mv", "3000,4900", "--soft-reset", "answer",
                            "--pid", "1", "--lock-byte", "0x100"},
                           o, &error))
      << error;
  EXPECT_EQ(o.mcu, "KYRAM3");
  EXPECT_TRUE(o.strict);
  ASSERT_EQ(o.faults.size(), 2u);
  EXPECT_EQ(o.faults[0].kind, FaultKind::Timeout);
  EXPECT_EQ(o.faults[0].request, 7u);
  EXPECT_EQ(o.faults[1].kind, FaultKind::WrongEcho);
  EXPECT_EQ(o.faults[1].group, 0xF4);
  EXPECT_EQ(o.faults[1].code, 0x02);
  EXPECT_EQ(o.chip.idOverride, 0xFFFFFFFFu);
  EXPECT_EQ(o.chip.corruptAddress, 0x1A0u);
  // "3000,4900" is a comma list; its second value lands at index 1.
  EXPECT_EQ(o.probe.supplyMillivolts[1], 4900);
  EXPECT_EQ(o.probe.softReset, SoftResetMode::Answer);
  EXPECT_EQ(o.productId, 1);
  EXPECT_EQ(o.chip.lockByteAddress, 0x100u);
}

// The expected delays are at least 2500 ms and 500 ms past a longer --wait-time (1000 gives 2500,
// 5000 gives 5500); an explicit --slow-delay replaces the derived value, even when it is shorter.
TEST(Options, SlowAnswerComesAfterTheReportedWaitTime) {
  struct Case {
    std::vector<std::string> args;
    int delayMs;
  };
  for (const Case& c :
       {Case{{"--mcu", "X"}, 2500}, Case{{"--mcu", "X", "--wait-time", "1000"}, 2500},
        Case{{"--mcu", "X", "--wait-time", "5000"}, 5500},
        Case{{"--mcu", "X", "--wait-time", "5000", "--slow-delay", "100"}, 100}}) {
    SimOptions o;
    std::string error;
    ASSERT_TRUE(ParseOptions(c.args, o, &error)) << error;
    // The argument count is printed to tell a failing case apart.
    EXPECT_EQ(o.slowDelayMs, c.delayMs) << c.args.size();
  }
}

TEST(Options, RejectsBadCommandLines) {
  // An empty list fails because --mcu is required. timeout=0 shows that a zero request number is
  // refused, and 70000 shows that --wait-time stops below that.
  for (std::vector<std::string> args : {std::vector<std::string>{},
                                        {"--mcu"},
                                        {"--mcu", "X", "--fault", "timeout"},
                                        {"--mcu", "X", "--fault", "timeout=0"},
                                        {"--mcu", "X", "--fault", "melt"},
                                        {"--mcu", "X", "--pid", "3"},
                                        {"--mcu", "X", "--wait-time", "70000"},
                                        {"--mcu", "X", "--bogus"},
                                        {"--mcu", "X", "--soft-reset", "maybe"}}) {
    SimOptions o;
    std::string error;
    EXPECT_FALSE(ParseOptions(args, o, &error)) << args.size();
    EXPECT_FALSE(error.empty());
  }
}

// The messages the table gives for each kind of row.
TEST(Options, SaysWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // --pid 3 fails inside the number parse ("bad number"), while 0 passes that parse and fails the
  // separate 1-or-2 check. The value 0x10000 shows that hexadecimal is accepted for --wait-time
  // but is capped. --lock-byte reads "10000" as hexadecimal, one past FFFF. The --mcu check runs
  // after all the arguments, so it is the message for "--strict" alone.
  for (const Case& c : {
           Case{{"--mcu"}, "--mcu needs a value"},
           Case{{"--mcu", "X", "--pid", "3"}, "--pid: bad number '3'"},
           Case{{"--mcu", "X", "--pid", "0"}, "--pid is 1 or 2"},
           Case{{"--mcu", "X", "--wait-time", "0x10000"}, "--wait-time: bad number '0x10000'"},
           Case{{"--mcu", "X", "--lock-byte", "10000"},
                "--lock-byte takes a hexadecimal address up to FFFF"},
           Case{{"--mcu", "X", "--fault=melt"}, "unknown fault 'melt' (see --help)"},
           Case{{"--mcu", "X", "--bogus"}, "unknown option '--bogus' (see --help)"},
           Case{{"--strict"}, "--mcu is required (see --help)"},
       }) {
    SimOptions o;
    std::string error;
    EXPECT_FALSE(ParseOptions(c.args, o, &error));
    EXPECT_EQ(error, c.error);
  }
  SimOptions o;
  std::string error;
  // -h succeeds without --mcu and only sets help; o is then reused for the next call.
  EXPECT_TRUE(ParseOptions({"-h"}, o, &error)) << error;
  EXPECT_TRUE(o.help);
  EXPECT_TRUE(ParseOptions({"--mcu", "X", "--cpu-hz", "0x10", "--locked"}, o, &error)) << error;
  // --cpu-hz takes a 0x prefix: 0x10 gives 16.
  EXPECT_EQ(o.cpuHz, 16u);
  EXPECT_TRUE(o.chip.startLocked);
}

// One rule for both command lines of probexsim.
TEST(Numbers, DigitsOnlyWithinTheLimit) {
  // Each valid result in the table is non-negative, so -1 can stand for a refusal.
  constexpr int64_t kNo = -1;
  struct Case {
    const char* text;
    uint64_t max;
    int64_t number, hex; // what ParseNumber and ParseHex give; kNo: refused
  };
  for (const Case& c : {
           // ParseHex reads bare digits as hexadecimal: "10" gives 16, and "255" is 0x255, which
           // is over the limit. The limit is inclusive (255 with max 255 is accepted), while "0x"
           // alone, an empty string, a sign and a leading space are refused by both parsers.
           Case{"0", 9, 0, 0},
           Case{"10", 255, 10, 16},
           Case{"0x1F", 255, 0x1F, 0x1F},
           Case{"0X1f", 255, 0x1F, 0x1F},
           Case{"3", 2, kNo, kNo},
           Case{"255", 255, 255, kNo},
           Case{"256", 255, kNo, kNo},
           Case{"0x100", 255, kNo, kNo},
           Case{"ff", 255, kNo, 255},
           Case{"0x", 255, kNo, kNo},
           Case{"", 255, kNo, kNo},
           Case{"-1", 255, kNo, kNo},
           Case{"+1", 255, kNo, kNo},
           Case{" 1", 255, kNo, kNo},
       }) {
    // The starting value of 7 is never checked, because a refusal is mapped to kNo before the
    // comparison.
    uint64_t n = 7, h = 7;
    EXPECT_EQ(ParseNumber(c.text, c.max, n) ? int64_t(n) : kNo, c.number) << c.text;
    EXPECT_EQ(ParseHex(c.text, c.max, h) ? int64_t(h) : kNo, c.hex) << c.text;
  }
  uint64_t v = 0;
  // These are the 64-bit edges: UINT64_MAX is accepted, and one more is refused rather than
  // wrapping to zero; seventeen hex digits are refused likewise.
  EXPECT_TRUE(ParseNumber("18446744073709551615", UINT64_MAX, v));
  EXPECT_EQ(v, UINT64_MAX);
  EXPECT_FALSE(ParseNumber("18446744073709551616", UINT64_MAX, v));
  EXPECT_TRUE(ParseHex("0xFFFFFFFFFFFFFFFF", UINT64_MAX, v));
  EXPECT_FALSE(ParseHex("10000000000000000", UINT64_MAX, v));
}

} // namespace
} // namespace probesim
