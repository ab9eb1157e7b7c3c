// The number grammar every command line and script of the tree shares.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "NumberText.h"

namespace {

using numbertext::ParseNumber;

// One row of the table: the text given to ParseNumber, the inclusive maximum it may reach, and the
// expected answer.
struct NumberCase {
  const char* text;
  uint64_t max;
  std::optional<uint64_t> value; // nullopt: refused
};

class NumberTextCases : public testing::TestWithParam<NumberCase> {};

TEST_P(NumberTextCases, DecimalOrHexAfter0xWithinTheMaximum) {
  // Comparing optionals checks refusal and value at once; the streamed message names the text and
  // maximum of the failing row.
  EXPECT_EQ(ParseNumber(GetParam().text, GetParam().max), GetParam().value)
      << '"' << GetParam().text << "\" max " << GetParam().max;
}

// With UINT64_MAX as the maximum, only the 64-bit limit itself can refuse a value, as in the
// overflow rows.
constexpr uint64_t kAll = UINT64_MAX;
const auto kNo = std::nullopt;

// The maximum rows pair a bound with the bound plus one: at max 255, "255" and "0xFF" pass while
// "256" and "0x100" are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, NumberTextCases,
    testing::Values(
        // What is a number.
        NumberCase{"0", kAll, 0}, NumberCase{"42", kAll, 42}, NumberCase{"0x0", kAll, 0},
        NumberCase{"0X1F", kAll, 0x1F}, NumberCase{"0x1f", kAll, 0x1F},
        NumberCase{"0xaBcD", kAll, 0xABCD},
        // Leading zeros are decimal, never octal, and allowed after "0x".
        NumberCase{"08", kAll, 8}, NumberCase{"0009", kAll, 9}, NumberCase{"0x000F", kAll, 15},
        NumberCase{"0x00000000000000000001", kAll, 1},
        // The maximum is included, one more is refused, in both bases.
        NumberCase{"255", 255, 255}, NumberCase{"256", 255, kNo}, NumberCase{"0xFF", 255, 255},
        NumberCase{"0x100", 255, kNo}, NumberCase{"0", 0, 0}, NumberCase{"1", 0, kNo},
        NumberCase{"0x0", 0, 0}, NumberCase{"65535", 0xFFFF, 0xFFFF},
        NumberCase{"0x10000", 0xFFFF, kNo}, NumberCase{"4294967295", 0xFFFFFFFF, 0xFFFFFFFF},
        NumberCase{"4294967296", 0xFFFFFFFF, kNo},
        // Overflow of 64 bits is refused, not wrapped.
        NumberCase{"18446744073709551615", kAll, UINT64_MAX},
        NumberCase{"18446744073709551616", kAll, kNo},
        NumberCase{"99999999999999999999", kAll, kNo},
        NumberCase{"0xFFFFFFFFFFFFFFFF", kAll, UINT64_MAX},
        NumberCase{"0x10000000000000000", kAll, kNo}, NumberCase{"0x10000000000000001", kAll, kNo},
        // What is not a number.
        NumberCase{"", kAll, kNo}, NumberCase{"0x", kAll, kNo}, NumberCase{"0X", kAll, kNo},
        NumberCase{"x10", kAll, kNo}, NumberCase{"00x1", kAll, kNo}, NumberCase{"-1", kAll, kNo},
        NumberCase{"+1", kAll, kNo}, NumberCase{"0x-1", kAll, kNo}, NumberCase{"0x+1", kAll, kNo},
        NumberCase{" 1", kAll, kNo}, NumberCase{"1 ", kAll, kNo}, NumberCase{"0x 1", kAll, kNo},
        NumberCase{"1\n", kAll, kNo}, NumberCase{"1f", kAll, kNo}, NumberCase{"12a", kAll, kNo},
        NumberCase{"0x1G", kAll, kNo}, NumberCase{"1h", kAll, kNo}, NumberCase{"1.0", kAll, kNo},
        NumberCase{"1e3", kAll, kNo}, NumberCase{"0b101", kAll, kNo}));

TEST(NumberText, StopsAtTheEndOfTheViewNotAtATerminator) {
  // A view into a longer text reads only its own characters.
  std::string line = "0x1F junk";
  // The first four characters are "0x1F", so 31 is read and the rest of the string is never looked
  // at.
  EXPECT_EQ(ParseNumber(std::string_view(line).substr(0, 4), 0xFF), 0x1Fu);
  // Five characters take in the trailing space, which is not a digit, so the whole view is
  // refused.
  EXPECT_EQ(ParseNumber(std::string_view(line).substr(0, 5), 0xFF), std::nullopt);
  // The explicit length of 4 keeps the embedded NUL inside the view; it is not a digit, so parsing
  // refuses instead of stopping there with 12.
  EXPECT_EQ(ParseNumber(std::string_view("12\0"
                                         "3",
                                         4)),
            std::nullopt);
}

TEST(NumberText, DigitsOfOneBase) {
  using numbertext::ParseDigits;
  // ParseDigits takes the base as an argument and accepts only that base's digits: "ff" is 255 in
  // base 16 but refused in base 10, and "101" in base 2 is 5, within 7.
  EXPECT_EQ(ParseDigits("ff", 16, 255), 255u);
  EXPECT_EQ(ParseDigits("ff", 10, 255), std::nullopt);
  EXPECT_EQ(ParseDigits("101", 2, 7), 5u);
  // '2' is not a binary digit, so the whole text is refused.
  EXPECT_EQ(ParseDigits("2", 2, 7), std::nullopt);
  EXPECT_EQ(ParseDigits("", 16, 255), std::nullopt);
  EXPECT_EQ(ParseDigits("0x1", 16, 255), std::nullopt); // no prefix here
}

// These compile only if ParseNumber can run at compile time; 0x80 is 128, one above the maximum
// 127, so its answer is empty.
static_assert(ParseNumber("0x7F", 0x7F) == 0x7F, "usable in constant expressions");
static_assert(!ParseNumber("0x80", 0x7F), "usable in constant expressions");

} // namespace
