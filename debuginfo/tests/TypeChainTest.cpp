// Type chains as SDCC 4.2 writes them, read into declarators and a base.
#include <gtest/gtest.h>

#include "debuginfo/TypeChain.h"

using namespace debuginfo;

// innerSize is the size left after the first declarator is removed. For example, "({8}DA4d,SI:U)"
// is 4 elements of 2 bytes, so 8 in total with an inner size of 2. For "DA2d,DA3d", two rows of
// three chars give 6 with an inner size of 3.
TEST(TypeChain, ChainsSdccWrites) {
  struct Case {
    const char* chain;
    const char* name;
    uint32_t size;
    uint32_t innerSize; // after the first declarator; 0 when none
  } cases[] = {
      {"({1}SC:U)", "unsigned char", 1, 0},
      {"({1}SC:S)", "signed char", 1, 0},
      {"({2}SI:S)", "int", 2, 0},
      {"({8}SI:U)", "unsigned long long", 8, 0}, // SI with 8 bytes
      {"({4}SL:S)", "long", 4, 0},
      {"({4}SF:S)", "float", 4, 0},
      {"({2}DF,SV:S)", "void ()", 2, 0},
      {"({1}SB0$1:U)", "unsigned int : 1", 1, 0},
      {"({1}SX:U)", "__sbit", 1, 0},
      {"({1}:S)", "_Bool", 1, 0},
      {"({7}STpoint:S)", "struct point", 7, 0},
      {"({8}DA4d,SI:U)", "unsigned int [4]", 8, 2},
      {"({12}DA3d,SF:S)", "float [3]", 12, 4},
      {"({6}DA2d,DA3d,SC:U)", "unsigned char [3] [2]", 6, 3},
      {"({3}DG,SC:U)", "unsigned char *", 3, 1},
      {"({2}DX,SC:U)", "unsigned char __xdata *", 2, 1},
      {"({1}DI,SC:U)", "unsigned char __idata *", 1, 1},
      {"({1}DD,SC:U)", "unsigned char __data *", 1, 1},
      {"({1}DP,SC:U)", "unsigned char __pdata *", 1, 1},
      {"({2}DC,SC:U)", "unsigned char __code *", 2, 1},
      {"({2}DC,DF,SI:S)", "int () __code *", 2, 0},
      {"({1}DD,DX,SI:S)", "int __xdata * __data *", 1, 2},
      {"({3}DG,STnode:S)", "struct node *", 3, 0},
      {"{2}SQ:S", "__fixed16x16", 2, 0},
  };
  for (const auto& c : cases) {
    TypeChain type;
    std::string error;
    ASSERT_TRUE(ParseTypeChain(c.chain, type, error)) << c.chain << ": " << error;
    EXPECT_EQ(TypeName(type), c.name) << c.chain;
    EXPECT_EQ(type.size, c.size) << c.chain;
    // Inner is checked only when there is a declarator to remove.
    if (!type.declarators.empty()) {
      EXPECT_EQ(type.Inner().size, c.innerSize) << c.chain;
    }
  }
}

TEST(TypeChain, PartsOfAChain) {
  TypeChain type;
  std::string error;
  ASSERT_TRUE(ParseTypeChain("({10}DA2d,STnode:S)", type, error)) << error;
  EXPECT_TRUE(type.IsArray());
  EXPECT_EQ(type.declarators[0].length, 2u);
  EXPECT_EQ(type.base.kind, BaseKind::Struct);
  EXPECT_EQ(type.base.structTag, "node");
  EXPECT_TRUE(type.base.isSigned);
  const auto element = type.Inner();
  // Each element is 5 bytes: 10 bytes spread over 2 elements.
  EXPECT_EQ(element.size, 5u);
  EXPECT_TRUE(element.declarators.empty());

  // The same type object is parsed again, and its fields must now reflect only the bit-field
  // chain.
  ASSERT_TRUE(ParseTypeChain("({1}SB3$5:U)", type, error)) << error;
  EXPECT_EQ(type.base.kind, BaseKind::Bitfield);
  EXPECT_EQ(type.base.bitOffset, 3u);
  EXPECT_EQ(type.base.bitWidth, 5u);
  EXPECT_FALSE(type.base.isSigned);

  // Letters of a later compiler are kept, not refused.
  ASSERT_TRUE(ParseTypeChain("({2}SW:U)", type, error)) << error;
  EXPECT_EQ(type.base.kind, BaseKind::Unknown);
  EXPECT_EQ(type.base.letters, "SW");
}

TEST(TypeChain, BadChains) {
  // Cases cover an empty or bracket-only chain, missing size, unbalanced braces, a missing or
  // unknown sign, an unknown declarator, a missing or non-numeric array length, an empty
  // declarator, and a missing, zero or oversized bit-field width.
  const char* bad[] = {"",
                       "()",
                       "({}SC:U)",
                       "({1SC:U)",
                       "({1}SC)",
                       "({1}SC:X)",
                       "({1}DQ,SC:U)",
                       "({1}DA,SC:U)",
                       "({1}DAxd,SC:U)",
                       "({1},SC:U)",
                       "({1}SB$1:U)",
                       "({1}SB0$0:U)",
                       "({1}SB0$33:U)",
                       "(1}SC:U)"};
  for (const char* chain : bad) {
    TypeChain type;
    std::string error;
    EXPECT_FALSE(ParseTypeChain(chain, type, error)) << chain;
    // A rejected chain must also leave an error message.
    EXPECT_FALSE(error.empty()) << chain;
  }
}
