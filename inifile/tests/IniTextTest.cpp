/*
 * Checks the byte-level text helpers the INI parser uses: trimming, splitting at a separator,
 * case-insensitive comparison and decimal parsing. Only ASCII bytes count as white space or as
 * letters that fold case.
 */
#include <gtest/gtest.h>

#include "IniText.h"

using namespace inifile;

TEST(IniText, TrimRemovesAsciiWhiteSpaceOnly) {
  // All six ASCII white-space characters are stripped from both ends, while the inner blank stays.
  EXPECT_EQ(Trim(" \t\r\n\v\fa b\f\v\n\r\t "), "a b");
  EXPECT_EQ(Trim(""), "");
  EXPECT_EQ(Trim(" \t "), "");
  // Bytes from 0x80 up are text in the code page, never white space.
  EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");
}

// Both halves come back trimmed. Without a separator the whole trimmed text goes to left, with
// found false and an empty right.
TEST(IniText, SplitAtFirstSeparator) {
  auto a = Split(" key = a=b ", '=');
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.left, "key");
  EXPECT_EQ(a.right, "a=b");
  auto b = Split("  no separator ", '=');
  EXPECT_FALSE(b.found);
  EXPECT_EQ(b.left, "no separator");
  EXPECT_EQ(b.right, "");
  auto c = Split("=", '=');
  EXPECT_TRUE(c.found);
  EXPECT_EQ(c.left, "");
  EXPECT_EQ(c.right, "");
}

TEST(IniText, EqualsIgnoreCase) {
  EXPECT_TRUE(EqualsIgnoreCase("TrUe", "true"));
  EXPECT_FALSE(EqualsIgnoreCase("true ", "true"));
  EXPECT_FALSE(EqualsIgnoreCase("\xE4", "\xC4")); // only ASCII letters fold
}

struct DecimalCase {
  const char* text;
  int32_t expected;
};
class ParseDecimalTest : public testing::TestWithParam<DecimalCase> {};
// Leading blanks and one sign are accepted and reading stops at the first non-digit. No digits
// gives 0 ("- 5" too), and out-of-range values clamp to the int32 limits.
TEST_P(ParseDecimalTest, ReadsLikeTheCLibrary) {
  EXPECT_EQ(ParseDecimal(GetParam().text), GetParam().expected) << GetParam().text;
}
INSTANTIATE_TEST_SUITE_P(Cases, ParseDecimalTest,
                         testing::Values(DecimalCase{"", 0}, DecimalCase{"42", 42},
                                         DecimalCase{"  -17", -17}, DecimalCase{"+8", 8},
                                         DecimalCase{"12abc", 12}, DecimalCase{"0x1F", 0},
                                         DecimalCase{"abc", 0}, DecimalCase{"- 5", 0},
                                         DecimalCase{"2147483647", 2147483647},
                                         DecimalCase{"-2147483648", INT32_MIN},
                                         DecimalCase{"99999999999999999999", INT32_MAX},
                                         DecimalCase{"-99999999999999999999", INT32_MIN}));
