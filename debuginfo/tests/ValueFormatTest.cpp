// Values from raw bytes, little-endian as SDCC stores them.
#include <gtest/gtest.h>

#include "debuginfo/ValueFormat.h"

using namespace debuginfo;

namespace {

// Parses the chain, recording a non-fatal failure when it does not parse, and returns the type
// either way.
TypeChain Chain(const char* text) {
  TypeChain type;
  std::string error;
  EXPECT_TRUE(ParseTypeChain(text, type, error)) << text << ": " << error;
  return type;
}

// A minimal .cdb text for module app with the records for point, word, flags and outer. Test cases
// below expect code address 0x0100 to be named main and 0x0102 not to be.
const char* const kTypes = R"(M:app
F:G$main$0_0$0({2}DF,SV:S),C,0,0,0,0,0
T:Fapp$point[({0}S:S$x$0_0$0({2}SI:S),Z,0,0)({2}S:S$y$0_0$0({1}SC:U),Z,0,0)({3}S:S$z$0_0$0({4}SL:S),Z,0,0)]
T:Fapp$word[({0}S:S$whole$0_0$0({2}SI:U),Z,0,0)({0}S:S$bytes$0_0$0({2}DA2d,SC:U),Z,0,0)]
T:Fapp$flags[({0}S:S$low$0_0$0({1}SB0$3:U),Z,0,0)({0}S:S$high$0_0$0({1}SB3$5:S),Z,0,0)]
T:Fapp$outer[({0}S:S$p$0_0$0({7}STpoint:S),Z,0,0)({7}S:S$next$0_0$0({3}DG,STouter:S),Z,0,0)]
L:G$main$0$0:100
L:XG$main$0$0:120
)";

} // namespace

// Values are little-endian: {0x34, 0x12} is 0x1234 = 4660. SB3$5 on 0xA8 takes bits 3..7, 10101 =
// 21. SB4$8 on 0x0A50 gives 0xA5 = 165. For a generic pointer, the third byte selects the space as
// listed, and an unlisted tag falls back to raw bytes.
TEST(ValueFormat, BaseTypesPointersAndArrays) {
  struct Case {
    const char* chain;
    std::vector<uint8_t> bytes;
    const char* shown;
  } cases[] = {
      {"({1}SC:U)", {0xC8}, "200"},
      {"({1}SC:S)", {0xF9}, "-7"},
      {"({1}SC:U)", {0x41}, "65 'A'"},
      {"({1}SC:S)", {0x27}, "39 '\\''"},
      {"({2}SI:S)", {0xFE, 0xFF}, "-2"},
      {"({2}SI:U)", {0x34, 0x12}, "4660"},
      {"({2}SI:U)", {0xFE, 0xFF}, "65534"},
      {"({4}SL:S)", {0x60, 0x79, 0xFE, 0xFF}, "-100000"},
      {"({4}SL:U)", {0xEF, 0xBE, 0xAD, 0xDE}, "3735928559"},
      {"({8}SI:S)", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
      {"({4}SF:S)", {0x00, 0x00, 0xC0, 0x3F}, "1.5"},
      {"({4}SF:S)", {0xCD, 0xCC, 0xCC, 0x3D}, "0.1"},
      {"({4}SF:S)", {0x00, 0x00, 0x90, 0xC0}, "-4.5"},
      {"({4}SF:S)", {0x00, 0x00, 0x80, 0x7F}, "inf"},
      {"({4}SF:S)", {0x00, 0x00, 0xC0, 0x7F}, "nan"},
      {"({1}SB0$1:U)", {0x01}, "1"},
      {"({1}SB0$1:U)", {0x00}, "0"},
      {"({1}SX:U)", {0x01}, "1"},
      {"({1}:S)", {0x01}, "true"},
      {"({1}:S)", {0x00}, "false"},
      {"({1}SB3$5:U)", {0xA8}, "21"},
      {"({1}SB0$4:S)", {0x0F}, "-1"},
      {"({2}SB4$8:U)", {0x50, 0x0A}, "165"},
      {"({3}DG,SC:U)", {0x02, 0x00, 0x00}, "x:0x0002"},
      {"({3}DG,SC:U)", {0x34, 0x00, 0x40}, "i:0x0034"},
      {"({3}DG,SC:U)", {0x12, 0x00, 0x60}, "p:0x0012"},
      {"({3}DG,SC:U)", {0x90, 0x03, 0x80}, "c:0x0390"},
      {"({3}DG,SC:U)", {0x90, 0x03, 0x20}, "0x90 0x03 0x20 (unknown pointer tag)"},
      {"({2}DX,SC:U)", {0x02, 0x01}, "x:0x0102"},
      {"({2}DC,SC:U)", {0x90, 0x03}, "c:0x0390"},
      {"({1}DD,SC:U)", {0x2F}, "d:0x002F"},
      {"({1}DI,SC:U)", {0x0E}, "i:0x000E"},
      {"({1}DP,SC:U)", {0x01}, "p:0x0001"},
      {"({4}DA4d,SC:U)", {1, 2, 3, 4}, "{1, 2, 3, 4}"},
      {"({6}DA3d,SI:S)", {0xFE, 0xFF, 0x01, 0x00, 0x00, 0x80}, "{-2, 1, -32768}"},
      {"({8}DA2d,SF:S)", {0, 0, 0xC0, 0x3F, 0, 0, 0, 0}, "{1.5, 0}"},
      {"({6}DA2d,DA3d,SC:U)", {1, 2, 3, 4, 5, 6}, "{{1, 2, 3}, {4, 5, 6}}"},
      {"({6}DA3d,DX,SC:U)", {0, 1, 2, 0, 0}, "{x:0x0100, x:0x0002, <unreadable>}"},
      // Too few bytes never read past the buffer.
      {"({2}SI:S)", {0x01}, "<unreadable>"},
      {"({4}SF:S)", {}, "<unreadable>"},
      {"({3}DG,SC:U)", {0x01, 0x02}, "<unreadable>"},
      {"({4}DA2d,SI:S)", {0x01, 0x00, 0x02}, "{1, <unreadable>}"},
      {"({2}DF,SV:S)", {}, "<function>"},
  };
  // Each chain is formatted without a context, so none of these cases needs a struct record.
  for (const auto& c : cases)
    EXPECT_EQ(FormatValue(Chain(c.chain), c.bytes), c.shown) << c.chain;
}

TEST(ValueFormat, ArrayCountIsCapped) {
  FormatContext context;
  // Only the first maxElements elements are shown, followed by "...".
  context.maxElements = 3;
  EXPECT_EQ(FormatValue(Chain("({10}DA10d,SC:U)"), std::vector<uint8_t>(10), context),
            "{0, 0, 0, ...}");
}

TEST(ValueFormat, StructuresThroughTheirTypeRecords) {
  const auto result = ParseCdb(kTypes, "types.cdb");
  ASSERT_TRUE(result.ok) << result.error;
  // Struct tags are resolved through the records of module app.
  FormatContext context{&result.info, "app"};
  struct Case {
    const char* chain;
    std::vector<uint8_t> bytes;
    const char* shown;
  } cases[] = {
      {"({7}STpoint:S)",
       {0xFE, 0xFF, 0xC8, 0x40, 0xE2, 0x01, 0x00},
       "{x = -2, y = 200, z = 123456}"},
      {"({2}STword:S)", {0x34, 0x12}, "{whole = 4660, bytes = {52 '4', 18}}"},
      {"({1}STflags:S)", {0xFD}, "{low = 5, high = -1}"},
      {"({14}DA2d,STpoint:S)",
       {1, 0, 2, 3, 0, 0, 0, 4, 0, 5, 6, 0, 0, 0},
       "{{x = 1, y = 2, z = 3}, {x = 4, y = 5, z = 6}}"},
      {"({10}STouter:S)",
       {1, 0, 2, 3, 0, 0, 0, 0x20, 0x00, 0x00},
       "{p = {x = 1, y = 2, z = 3}, next = x:0x0020}"},
      {"({7}STpoint:S)", {0xFE, 0xFF, 0xC8}, "{x = -2, y = 200, z = <unreadable>}"},
      {"({2}STunknown:S)", {0x01, 0x02}, "{0x01 0x02}"},
      {"({2}DC,DF,SV:S)", {0x00, 0x01}, "c:0x0100 <main>"},
      {"({2}DC,DF,SV:S)", {0x02, 0x01}, "c:0x0102"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatValue(Chain(c.chain), c.bytes, context), c.shown) << c.chain;
  // A pointer's target size comes from the structure record.
  EXPECT_EQ(SizeOf(Chain("({3}DG,STpoint:S)").Inner(), context), 7u);
  // Without a context the struct's size cannot be found, so it is 0.
  EXPECT_EQ(SizeOf(Chain("({3}DG,STpoint:S)").Inner()), 0u);
}

TEST(ValueFormat, PointerTargets) {
  // With tag 0x40 the space is Idata, and only the low byte forms the address: 0x34, with 0x12 not
  // used.
  const auto target = DecodePointer(Chain("({3}DG,SC:U)"), std::vector<uint8_t>{0x34, 0x12, 0x40});
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->space, AddressSpace::Idata);
  EXPECT_EQ(target->address, 0x34u);
  EXPECT_FALSE(DecodePointer(Chain("({2}SI:U)"), std::vector<uint8_t>{0, 0}).has_value());
  // A non-pointer type, or too few bytes for the pointer, gives no target.
  EXPECT_FALSE(DecodePointer(Chain("({2}DX,SI:U)"), std::vector<uint8_t>{0}).has_value());
  EXPECT_EQ(FormatBytes(std::vector<uint8_t>{0x01, 0xAB}), "0x01 0xAB");
}
