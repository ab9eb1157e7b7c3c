// How the batch mode lays an Intel HEX program into code memory.
#include <gtest/gtest.h>

#include <algorithm>

#include "ProgramImage.h"

namespace {

using probesim::exec::PlaceIntelHex;

// The first record puts 02 33 7A at 0x30-0x32. The type 02 record sets segment 0x0100, so the next
// record's offset 0 lands at 0x0100 × 16 = 0x1000.
TEST(ProgramImage, PlacesDataRecordsAndFollowsSegmentBase) {
  std::vector<uint8_t> image(0x10000, 0xFF);
  std::string error;
  ASSERT_TRUE(PlaceIntelHex(":0300300002337A1E\n"
                            ":020000020100FB\n"
                            ":0100000055AA\n"
                            ":00000001FF\n",
                            image, &error))
      << error;
  EXPECT_EQ(image[0x30], 0x02);
  EXPECT_EQ(image[0x32], 0x7A);
  EXPECT_EQ(image[0x33], 0xFF);   // untouched bytes stay erased
  EXPECT_EQ(image[0x1000], 0x55); // segment 0x0100 moves the base to 0x1000
}

// With a 0x4000-byte image the limit is 0x3FFF inclusive, so a byte at 0x3FFF is accepted.
TEST(ProgramImage, LastByteOfTheCodeMemoryIsInside) {
  std::vector<uint8_t> image(0x4000, 0xFF);
  std::string error;
  ASSERT_TRUE(PlaceIntelHex(":013FFF00427F\n:00000001FF\n", image, &error)) << error;
  EXPECT_EQ(image[0x3FFF], 0x42);
}

// Each case pairs a HEX text with the exact error string PlaceIntelHex must return.
struct BadHex {
  const char* text;
  const char* why; // the reader's description
};
class RejectsBadHex : public testing::TestWithParam<BadHex> {};

TEST_P(RejectsBadHex, WithTheReadersReasonAndTheImageUntouched) {
  std::vector<uint8_t> image(0x4000, 0xFF);
  std::string error;
  EXPECT_FALSE(PlaceIntelHex(GetParam().text, image, &error));
  EXPECT_EQ(error, GetParam().why);
  // All 0x4000 bytes still being 0xFF shows that a refusal copies nothing, even when earlier
  // records were valid.
  EXPECT_EQ(std::count(image.begin(), image.end(), 0xFF), 0x4000) << "nothing placed";
}

INSTANTIATE_TEST_SUITE_P(
    Exec, RejectsBadHex,
    testing::Values(
        BadHex{":0300300002337A1F\n:00000001FF\n",
               "line 1: checksum error (the record says 0x1F, its bytes need 0x1E)"},
        BadHex{"0300300002337A1E\n:00000001FF\n", "line 1: not a record (no ':' at the start)"},
        BadHex{":0300300002337G1E\n:00000001FF\n", "line 1: not a hexadecimal digit"},
        BadHex{":0400300002337A1E\n:00000001FF\n",
               "line 1: byte count 4 does not match the record"},
        BadHex{":01400000AA15\n:00000001FF\n", "line 1: address 0x4000 beyond the limit 0x3FFF"},
        BadHex{":0100000655A4\n:00000001FF\n", "line 1: unknown record type 6"},
        // Formerly accepted by the batch mode alone.
        BadHex{":0300300002337A1E\n", "no end-of-file record"},
        BadHex{":0300300002337A1E\n:010031005579\n:00000001FF\n",
               "line 2: record overlaps the record of line 1 at 0x0031"}));

} // namespace
