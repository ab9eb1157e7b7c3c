/*
 * Checks ParseIntelHex against compiler-style output, line endings, extended addressing and the
 * end record, then runs a table of malformed inputs through one parameterized test that checks the
 * failing line and the start of the error message. Inputs are built with the HexRecord helper and
 * kEnd from the support header, and the last tests cover a caller-given limit and an unopenable
 * file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IntelHexRecords.h"
#include "hexfile/IntelHex.h"

using hexfile::HexImage;
using hexfile::ParseIntelHex;

namespace {

// The end-of-file record string, appended to most inputs so they are accepted.
const std::string kEnd = testsupport::kHexEndRecord;

} // namespace

// What SDCC wrote for a small program: records out of address order, LF.
TEST(IntelHex, SdccOutputBecomesOrderedSegments) {
  // Records at 0x0000 (3 bytes) and 0x0003 (3 bytes) touch and join into one 6-byte segment;
  // 0x005F and 0x0097 stay separate, though written out of order.
  const std::string ihx = ":03000000020006F5\n"
                          ":03005F0002000399\n"
                          ":0300030002008474\n"
                          ":04009700758200224C\n"
                          ":00000001FF\n";
  HexImage image = ParseIntelHex(ihx);
  ASSERT_TRUE(image.ok) << image.Describe();
  ASSERT_EQ(image.segments.size(), 3u);
  EXPECT_EQ(image.segments[0].address, 0x0000u); // 0x0000 and 0x0003 touch: one segment
  EXPECT_EQ(image.segments[0].bytes, (std::vector<uint8_t>{0x02, 0x00, 0x06, 0x02, 0x00, 0x84}));
  EXPECT_EQ(image.segments[1].address, 0x005Fu);
  EXPECT_EQ(image.segments[2].address, 0x0097u);
  EXPECT_EQ(image.segments[2].bytes, (std::vector<uint8_t>{0x75, 0x82, 0x00, 0x22}));
}

TEST(IntelHex, CrLfBlankLinesAndLowerCaseDigits) {
  // The leading and middle blank lines are skipped, and lowercase digits "ab" read as 0xAB.
  HexImage image = ParseIntelHex("\r\n:0200100001ab42\r\n\r\n:00000001ff\r\n");
  ASSERT_TRUE(image.ok) << image.Describe();
  ASSERT_EQ(image.segments.size(), 1u);
  EXPECT_EQ(image.segments[0].address, 0x10u);
  EXPECT_EQ(image.segments[0].bytes, (std::vector<uint8_t>{0x01, 0xAB}));
}

TEST(IntelHex, ExtendedAddressesReachBeyond64KiB) {
  // Type 04: upper 16 bits; type 02: segment base times 16.
  std::string text =
      testsupport::HexRecord(0x04, 0, {0x00, 0x01}) + testsupport::HexRecord(0x00, 0x0010, {1, 2}) +
      testsupport::HexRecord(0x02, 0, {0x10, 0x00}) + testsupport::HexRecord(0x00, 0x0004, {3}) +
      testsupport::HexRecord(0x05, 0, {0, 0, 0, 0}) + kEnd;
  // Type 04 with 0x0001 sets base 0x10000, giving 0x10010; type 02 with 0x1000 sets base 0x10000,
  // giving 0x10004, which sorts first. The type 05 record is checked and skipped.
  HexImage image = ParseIntelHex(text);
  ASSERT_TRUE(image.ok) << image.Describe();
  ASSERT_EQ(image.segments.size(), 2u);
  EXPECT_EQ(image.segments[0].address, 0x10004u);
  EXPECT_EQ(image.segments[1].address, 0x10010u);
}

TEST(IntelHex, NothingAfterTheEndRecordIsRead) {
  // "garbage" would fail as "not a record" if it were read after the end record.
  HexImage image = ParseIntelHex(testsupport::HexRecord(0, 0, {7}) + kEnd + "garbage\n");
  ASSERT_TRUE(image.ok) << image.Describe();
  EXPECT_EQ(image.segments.size(), 1u);
}

TEST(IntelHex, EmptyProgramIsNoSegment) {
  HexImage image = ParseIntelHex(kEnd);
  ASSERT_TRUE(image.ok);
  EXPECT_TRUE(image.segments.empty());
}

// text is the input, line the expected failing line, and error a required message prefix.
struct BadCase {
  const char* name;
  std::string text;
  int line;
  const char* error; // the start of the message
};

class IntelHexFaults : public testing::TestWithParam<BadCase> {};

TEST_P(IntelHexFaults, NamesTheLine) {
  HexImage image = ParseIntelHex(GetParam().text);
  EXPECT_FALSE(image.ok);
  EXPECT_TRUE(image.segments.empty());
  EXPECT_EQ(image.line, GetParam().line) << image.Describe();
  // rfind with position 0 equals 0 only when the message starts with the expected text.
  EXPECT_EQ(image.error.rfind(GetParam().error, 0), 0u) << image.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IntelHexFaults,
    testing::Values(
        BadCase{"Checksum", testsupport::HexRecord(0, 0, {1}) + ":0100010002FD\n" + kEnd, 2,
                "checksum error (the record says 0xFD, its bytes need 0xFC)"},
        BadCase{"NoColon", testsupport::HexRecord(0, 0, {1}) + "0100010002FC\n" + kEnd, 2,
                "not a record"},
        BadCase{"NotHex", ":01000000G0FF\n" + kEnd, 1, "not a hexadecimal digit"},
        BadCase{"OddLength", ":0100000001F\n" + kEnd, 1, "bad record length"},
        BadCase{"TooShort", ":000000FF\n", 1, "bad record length"},
        BadCase{"CountMismatch", ":02000000010FE\n", 1, "bad record length"},
        BadCase{"CountMismatchEven", ":0200000001FD\n", 1, "byte count 2"},
        BadCase{"UnknownType", testsupport::HexRecord(0x06, 0, {}) + kEnd, 1,
                "unknown record type 6"},
        BadCase{"EndWithData", testsupport::HexRecord(0x01, 0, {1}), 1,
                "end-of-file record with data"},
        BadCase{"NoEnd", testsupport::HexRecord(0, 0, {1}), 0, "no end-of-file record"},
        BadCase{"Past64KiB", testsupport::HexRecord(0, 0xFFFF, {1, 2}) + kEnd, 1,
                "record runs past the end"},
        BadCase{"LinearPastLimit",
                testsupport::HexRecord(0x04, 0, {0x01, 0x00}) + testsupport::HexRecord(0, 0, {1}) +
                    kEnd,
                2, "address 0x1000000 beyond the limit 0xFFFFFF"},
        BadCase{"BadLinearRecord", testsupport::HexRecord(0x04, 0, {0x01}) + kEnd, 1,
                "extended linear address record needs 2 bytes"},
        BadCase{"BadSegmentRecord", testsupport::HexRecord(0x02, 0, {}) + kEnd, 1,
                "extended segment address record needs 2 bytes"},
        BadCase{"Overlap",
                testsupport::HexRecord(0, 0x100, {1, 2, 3, 4}) +
                    testsupport::HexRecord(0, 0x200, {9}) + testsupport::HexRecord(0, 0x102, {5}) +
                    kEnd,
                3, "record overlaps the record of line 1 at 0x0102"},
        BadCase{"OverlapWrittenFirst",
                testsupport::HexRecord(0, 0x102, {5}) +
                    testsupport::HexRecord(0, 0x100, {1, 2, 3, 4}) + kEnd,
                2, "record overlaps the record of line 1"},
        BadCase{"SameAddressTwice",
                testsupport::HexRecord(0, 0x10, {1}) + testsupport::HexRecord(0, 0x10, {1}) + kEnd,
                2, "record overlaps the record of line 1 at 0x0010"}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(IntelHex, CallerLimitIs64KiBForTheCodeArea) {
  HexImage image = ParseIntelHex(
      testsupport::HexRecord(0x04, 0, {0, 1}) + testsupport::HexRecord(0, 0, {1}) + kEnd, 0x10000);
  EXPECT_FALSE(image.ok);
  EXPECT_EQ(image.line, 2);
  EXPECT_EQ(image.error, "address 0x10000 beyond the limit 0xFFFF");
}

TEST(IntelHex, MissingFileIsReported) {
  // Failing to open the file is a whole-file fault, so line stays 0.
  HexImage image = hexfile::ReadIntelHexFile("/nonexistent/dir/app.ihx");
  EXPECT_FALSE(image.ok);
  EXPECT_EQ(image.line, 0);
  EXPECT_EQ(image.error.rfind("cannot open", 0), 0u);
}
