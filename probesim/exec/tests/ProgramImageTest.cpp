// Intel HEX loading of the batch mode.
#include <gtest/gtest.h>

#include "ProgramImage.h"

namespace {

using probesim::exec::ParseIntelHex;

TEST(ProgramImage, PlacesDataRecordsAndFollowsSegmentBase) {
  std::vector<uint8_t> image(0x10000, 0xFF);
  std::string error;
  ASSERT_TRUE(ParseIntelHex(":0300300002337A1E\n"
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

struct BadHex {
  const char* text;
  const char* why;
};
class RejectsBadHex : public testing::TestWithParam<BadHex> {};

TEST_P(RejectsBadHex, WithAReason) {
  std::vector<uint8_t> image(0x4000, 0xFF);
  std::string error;
  EXPECT_FALSE(ParseIntelHex(GetParam().text, image, &error));
  EXPECT_NE(error.find(GetParam().why), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Exec, RejectsBadHex,
                         testing::Values(BadHex{":0300300002337A1F\n", "checksum"},
                                         BadHex{"0300300002337A1E\n", "not an Intel HEX record"},
                                         BadHex{":0300300002337G1E\n", "digit"},
                                         BadHex{":0400300002337A1E\n", "length"},
                                         BadHex{":01400000AA15\n", "beyond the code memory"},
                                         BadHex{":0100000655A4\n", "unknown record type"}));

} // namespace
