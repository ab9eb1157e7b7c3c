// The command language's pieces: words, numbers, locations and symbols.
#include <gtest/gtest.h>

#include "Interpreter.h"
#include "Location.h"
#include "StagePaths.h"
#include "Symbols.h"

using namespace uvhost;

TEST(UvhostWords, QuotesGroupAndBlanksSeparate) {
  std::string error;
  EXPECT_EQ(SplitWords("  break main  do \"print x:counter\"\r", &error),
            (std::vector<std::string>{"break", "main", "do", "print x:counter"}));
  EXPECT_EQ(SplitWords("a\"b c\"d", &error), (std::vector<std::string>{"ab cd"}));
  EXPECT_EQ(SplitWords("\"\"", &error), (std::vector<std::string>{""}));
  EXPECT_TRUE(error.empty());
  EXPECT_TRUE(SplitWords("go \"x", &error).empty());
  EXPECT_EQ(error, "unclosed quote");
}

TEST(UvhostNumbers, HexAndDecimalOnly) {
  EXPECT_EQ(ParseNumber("0x1F"), 0x1Fu);
  EXPECT_EQ(ParseNumber("0XfF"), 0xFFu);
  EXPECT_EQ(ParseNumber("42"), 42u);
  EXPECT_EQ(ParseNumber("4294967295"), 0xFFFFFFFFu);
  for (const char* bad : {"", "0x", "4294967296", "12a", "-1", "1f", "0x1G"})
    EXPECT_FALSE(ParseNumber(bad)) << bad;
}

TEST(UvhostLocations, SpacesSymbolsAndLimits) {
  SymbolTable symbols;
  symbols.Add("_main", {Space::Code, 0x84});
  symbols.Add("_counter", {Space::Xdata, 0x300});
  symbols.Add("_dv", {Space::Data, 0x08});
  struct Case {
    const char* text;
    uint32_t tagged;
  } cases[] = {
      {"c:0x100", 0xFF000100},   {"0x100", 0xFF000100},     {"main", 0xFF000084},
      {"x:counter", 0x01000300}, {"counter+1", 0x01000301}, {"i:counter", 0xF3000300 & 0},
      {"d:0x81", 0xF0000081},    {"i:0xFF", 0xF30000FF},    {"p:0x10", 0xFE000010},
      {"e:0x20", 0xF8000020},    {"dv", 0xF0000008},        {"X:0x10000", 0x01010000},
  };
  for (const Case& c : cases) {
    std::string error;
    auto location = ParseLocation(c.text, symbols, Space::Code, &error);
    if (c.tagged == 0) { // i:counter: 0x300 does not fit IDATA
      EXPECT_FALSE(location) << c.text;
      EXPECT_EQ(error, "address out of range in 'i:counter'");
      continue;
    }
    ASSERT_TRUE(location) << c.text << ": " << error;
    EXPECT_EQ(location->Tagged(), c.tagged) << c.text;
  }
  std::string error;
  EXPECT_FALSE(ParseLocation("q:0x10", symbols, Space::Code, &error));
  EXPECT_EQ(error, "unknown memory space 'q:' (c: x: d: i: p: e:)");
  EXPECT_FALSE(ParseLocation("nosuch", symbols, Space::Code, &error));
  EXPECT_EQ(error, "unknown symbol 'nosuch'");
  EXPECT_FALSE(ParseLocation("d:0x100", symbols, Space::Code, &error));
  EXPECT_FALSE(ParseLocation("main+zz", symbols, Space::Code, &error));
  EXPECT_EQ(FormatLocation({Space::Data, 0x81}), "d:0x0081");
  EXPECT_EQ(FormatLocation({Space::Xdata, 0x12345}), "x:0x012345");
}

TEST(UvhostSymbols, ReadsSdccMapAreasAndLeavesBitsOut) {
  std::string dir = testsupport::MakeTempDir("uvhost-map");
  std::string path = testsupport::Join(dir, "t.map");
  testsupport::WriteFile(path, R"(ASxxxx Linker V03.00 + NoICE + sdld,  page 1.
Hexadecimal  [32-Bits]

Area                                    Addr        Size        Decimal Bytes (Attributes)
--------------------------------        ----        ----        ------- ----- ------------
CABS                                00000000    00000000 =           0. bytes (ABS,CON,CODE)

      Value  Global                              Global Defined In Module
      -----  --------------------------------   ------------------------
C:   00000000  l_BIT_BANK                      
Area                                    Addr        Size        Decimal Bytes (Attributes)
--------------------------------        ----        ----        ------- ----- ------------
.  .ABS.                            00000000    00000000 =           0. bytes (ABS,CON)

      Value  Global                              Global Defined In Module
      -----  --------------------------------   ------------------------
     00000081  _SP                                t
Area                                    Addr        Size        Decimal Bytes (Attributes)
--------------------------------        ----        ----        ------- ----- ------------
ISEG                                0000000A    00000001 =           1. bytes (REL,CON)

      Value  Global                              Global Defined In Module
      -----  --------------------------------   ------------------------
     0000000A  _iv                                t
Area                                    Addr        Size        Decimal Bytes (Attributes)
--------------------------------        ----        ----        ------- ----- ------------
BSEG                                00000000    00000001 =           1. bytes (REL,CON)

      Value  Global                              Global Defined In Module
      -----  --------------------------------   ------------------------
     00000000  _flag                              t
Area                                    Addr        Size        Decimal Bytes (Attributes)
--------------------------------        ----        ----        ------- ----- ------------
CSEG                                00000062    00000039 =          57. bytes (REL,CON,CODE)

      Value  Global                              Global Defined In Module
      -----  --------------------------------   ------------------------
C:   00000084  _main                              t
)");
  SymbolTable symbols;
  ASSERT_TRUE(symbols.LoadMap(path));
  EXPECT_EQ(symbols.Size(), 2u);
  ASSERT_TRUE(symbols.Find("iv"));
  EXPECT_EQ(symbols.Find("iv")->space, Space::Idata);
  EXPECT_EQ(symbols.Find("_main")->address, 0x84u);
  EXPECT_FALSE(symbols.Find("SP"));
  EXPECT_FALSE(symbols.Find("flag"));
  EXPECT_FALSE(symbols.Find("l_BIT_BANK"));
  EXPECT_EQ(symbols.NameAt(Space::Code, 0x84), "main");
  EXPECT_EQ(symbols.NameAt(Space::Xdata, 0x84), "");
  EXPECT_FALSE(symbols.LoadMap(testsupport::Join(dir, "missing.map")));
}
