// C expressions over values.c's variables, as a watch or the debug console
// writes them, and what they must not accept.
#include <regex>

#include "Fixture.h"

namespace cvalues::testing {
namespace {

// One check: an expression as the watch or console would type it, and the text it must produce.
// Errors are checked by the same pattern, because Show returns them as "error: <why>".
struct Case {
  const char* expression;
  const char* shown; // a regular expression over the whole text
};

// Each case is evaluated through the fixture's Show and must match the whole pattern (regex_match,
// not search). The streamed message is built only when the expectation fails, so the second Show
// call runs only then.
void ExpectAll(ValuesTest& test, const std::vector<Case>& cases) {
  for (const auto& c : cases)
    EXPECT_TRUE(std::regex_match(test.Show(c.expression), std::regex(c.shown)))
        << c.expression << " shows " << test.Show(c.expression) << ", expected " << c.shown;
}

// Each expectation traces back to a byte the fixture's SetUp wrote. For example, num's four bytes
// 0x40490FDB read as whole give 1078530011, as real give 3.1415927, and as bytes[3] give 0x40,
// which is 64 '@'. The bits word's second byte holds sign 0xD, which as a signed 4-bit field is
// -3. cells[200].weight is 200 * 3 - 100 = 500, and ubig is 0xFEDCBA9876543210.
TEST_F(ValuesTest, EveryTypeAsCShowsIt) {
  ExpectAll(*this, {
                       {"nest.in.a", "78 'N'"},
                       {"nest.in.b", "-1234"},
                       {"nest.pair[1].b", "-2000"},
                       {"nest.tail", "-123456789"},
                       {"nest.in", R"(\{a = 78 'N', b = -1234\})"},
                       {"num.whole", "1078530011"},
                       {"num.real", "3.1415927"},
                       {"num.bytes[3]", "64 '@'"},
                       {"bits.low", "5"},
                       {"bits.mid", "17"},
                       {"bits.sign", "-3"},
                       {"bits.high", "9"},
                       {"temperature", "-40.25"},
                       {"big", "-1234567890123"},
                       {"ubig", "18364758544493064720"},
                       {"ok", "true"},
                       {"colour", "6"},
                       {"flag_bit", "1"},
                       {"file_static", "322"},
                       {"i", "256"},
                       {"cells[200].weight", "500"},
                       {"cells[255].spare", "0"},
                       {"cells[0].weight", "-100"},
                       {"operation", "c:0x[0-9A-F]{4} <add>"},
                       {"add", "c:0x[0-9A-F]{4} <add>"},
                   });
}

// Generic pointers take their space from the third byte that SetUp writes. Tag 0x00 shows as x:,
// 0x40 as i: (for both dbyte and ibyte), 0x60 as p: and 0x80 as c:, so (long)gptr_c >> 16 is 128
// and (char *)0x6000FF is p:0x00FF. Node i's next points at node (i + 1) % 3, and nodes sit 7
// bytes apart from x:0x0401, so &nodes[1] is x:0x0408. The wrap cases reduce the offset to the
// pointer's width. 0x7FFFFFFFFFFFFFFF is 0xFFFF in 16 bits, so subtracting it from x:0x041E gives
// x:0x041F. iptr + 0x100 adds nothing in 8 bits.
TEST_F(ValuesTest, PointersOfEveryKindShowTheirSpaceAndFollow) {
  const std::string xbyte = "0x041E";
  ExpectAll(*this, {
                       // generic: the tag names the space
                       {"gptr_x", "x:0x041E"},
                       {"gptr_d", "i:0x005C"},
                       {"gptr_i", "i:0x0009"},
                       {"gptr_p", "p:0x0000"},
                       {"gptr_c", "c:0x[0-9A-F]{4}"},
                       {"xptr", "x:0x041E"},
                       {"dptr_to", "d:0x005C"},
                       {"iptr", "i:0x0009"},
                       {"pptr", "p:0x0000"},
                       {"cptr", "c:0x[0-9A-F]{4}"},
                       {"*gptr_x", "165"},
                       {"*gptr_d", "195"},
                       {"*gptr_i", "90 'Z'"},
                       {"*gptr_p", "60 '<'"},
                       {"gptr_c[2]", "9"},
                       {"*xptr", "165"},
                       {"*dptr_to", "195"},
                       {"*iptr", "90 'Z'"},
                       {"*pptr", "60 '<'"},
                       {"cptr[1]", "8"},
                       {"*(cptr + 2)", "9"},
                       // the self-referencing list, both pointer kinds
                       {"nodes[0].next->value", "-20"},
                       {"nodes[0].next->next->value", "30"},
                       {"nodes[2].next->next->next->value", "30"},
                       {"nodes[0].xnext->value", "-20"},
                       {"(*nodes[1].next).value", "30"},
                       {"nodes[2].xnext", "x:0x0000"},
                       // addresses in the space of what they point at
                       {"&nodes[1]", "x:0x0408"},
                       {"&nest.pair[1]", "d:0x0027"},
                       {"&ibyte", "i:0x0009"},
                       {"&cells[2] - &cells[0]", "2"},
                       {"&cells[3].weight", "x:0x000E"},
                       {"*&big", "-1234567890123"},
                       {"*cells[1].tag + 0 == 1", "error: .*not a pointer"},
                       {"x:0x41E", "165"},
                       {"d:0x5C", "195"},
                       {"i:9", "90 'Z'"},
                       {"c:0x0000 == c:0", "1"},
                       {"operation == add", "1"},
                       {"(__xdata unsigned char *)0x100", "x:0x0100"},
                       {"*(__xdata unsigned char *)0x41E", "165"},
                       {"(char *)xptr", "x:0x041E"},
                       {"(unsigned char __idata *)gptr_d", "i:0x5C|i:0x005C"},
                       {"(__data unsigned char *)gptr_d", "d:0x005C"},
                       {"(char *)0x6000FF", "p:0x00FF"},
                       {"((struct node *)&nodes[2])->value", "30"},
                       {"(unsigned int)xptr", "1054"},
                       {"(long)gptr_c >> 16", "128"},
                       // pointer arithmetic wraps in the pointer's 16 or 8 bits
                       {"xptr + 0x10000L", "x:0x041E"},
                       {"xptr - 0x7FFFFFFFFFFFFFFF", "x:0x041F"},
                       {"iptr + 0x100", "i:0x0009"},
                       {"xptr[0x7FFFFFFFFFFFFFFF]", "[0-9]+.*"},
                       {"nodes[0].next - 0x7FFFFFFFFFFFFFFF", "x:0x0[0-9A-F]{3}"},
                   });
}

// Integer rules of a target whose int is 16 bits. Results that still fit int wrap at 16 bits,
// while literals too big for int, such as 40000, become long. An unsigned int meets -1 as 65535,
// unless the other side is long, which holds every unsigned int. Shifts fill with the sign only
// for signed operands, and division truncates toward zero.
TEST_F(ValuesTest, ArithmeticWithASixteenBitInt) {
  ExpectAll(*this, {
                       {"32767 + 1", "-32768"}, // int wraps at 16 bits
                       {"32767L + 1", "32768"}, // long does not
                       {"40000", "40000"},      // a long literal
                       {"0xFFFF + 1", "0"},     // unsigned int
                       {"-1 < 0u", "0"},        // -1 becomes 65535
                       {"-1 < 0", "1"},         //
                       {"-1L < 0u", "1"},       // long holds every unsigned int
                       {"-1 == 0xFFFF", "1"},   //
                       {"7 / 2", "3"},          //
                       {"-7 / 2", "-3"},        // toward zero
                       {"-7 % 2", "-1"},        //
                       {"1 << 15", "-32768"},   //
                       {"1L << 20", "1048576"}, //
                       {"0x8000 >> 15", "1"},   // unsigned: no sign fill
                       {"-32768 >> 15", "-1"},  // signed: the sign fills
                       {"(unsigned char)300", "44 ','"},
                       {"(signed char)200", "-56"},
                       {"(char)0x141", "65 'A'"},
                       {"(unsigned int)-1", "65535"},
                       {"(long)-1 * 3", "-3"},
                       {"cells[255].tag * 2", "510"}, // promoted before the product
                       {"nest.in.a + 1", "79"},
                       {"'A' + 1", "66"},
                       {"10 > 3 && 2 > 5", "0"},
                       {"0 || 5", "1"},
                       {"!0", "1"},
                       {"!xptr", "0"},
                       {"~0", "-1"},
                       {"~0u", "65535"},
                       {"6 & 3 | 8 ^ 1", "11"},
                       {"1 + 2 * 3 - 4", "3"},
                       {"(1 + 2) * 3", "9"},
                       {"1.5 * 2", "3"},
                       {"(int)2.9", "2"},
                       {"(float)1 / 4", "0.25"},
                       {"temperature < 0", "1"},
                       {"bits.sign < 0 && bits.high == 9", "1"},
                       {"ubig >> 60", "15"},
                       {"big < 0", "1"},
                       {"0 && 1 / 0", "0"}, // the right side is not evaluated
                   });
}

// SetUp's PSW is 0x89, which is CY, RS0 and P. RS0 selects bank 1, so r3 reads iram[8 + 3] = 0x33.
// A register used in arithmetic yields a plain number shown in decimal, so r3 + 1 shows as 52, not
// 0x34.
TEST_F(ValuesTest, RegistersByNameAndACVariableFirst) {
  ExpectAll(*this, {
                       {"r3", "0x33"}, // bank 1 from PSW
                       {"R3", "0x33"},
                       {"a", "0x12"},
                       {"acc", "0x12"},
                       {"b", "0x34"},
                       {"sp", "0x61"},
                       {"psw", R"(0x89 \(CY, RS0, P\))"},
                       {"dptr", "0x5678"},
                       {"pc", "0x0123"},
                       {"r3 + 1", "52"},
                       {"SP", "0x61"}, // <8051.h>'s SFR: a C name
                       {"P1", "0x00"},
                   });
}

// Nesting and length limits. Both 200 parentheses and 300 unary minuses are refused at the same
// column, 65.
TEST_F(ValuesTest, ExpressionsTooDeepOrTooLongAreRefused) {
  const std::string deep = std::string(200, '(') + "1" + std::string(200, ')');
  const std::string negated = std::string(300, '-') + "1";
  std::string sum = "0";
  // The sum grows by two characters from "0" until it has at least 990. That stops at 991
  // characters, which is 495 terms, so count is (991 - 1) / 2 = 495.
  while (sum.size() < 990)
    sum += "+1";
  const std::string count = std::to_string((sum.size() - 1) / 2);
  // Ten more characters make 1001, one past the 1000-character limit.
  const std::string tooLong = sum + "+1+1+1+1+1";
  ExpectAll(
      *this,
      {
          {deep.c_str(), "error: syntax error at column 65: the expression nests too deep"},
          {negated.c_str(), "error: syntax error at column 65: the expression nests too deep"},
          {sum.c_str(), count.c_str()},
          {tooLong.c_str(), "error: an expression of more than 1000 characters"},
      });
}

// The frame is moved into add, so lookups resolve there instead of at main's stop.
TEST_F(ValuesTest, InAFunctionItsParametersHideTheRegistersOfTheirName) {
  // add(int a, int b) __reentrant: a in r6/r7, b on the stack at _bp - 4.
  const auto* add = info.FunctionNamed("add");
  ASSERT_NE(add, nullptr);
  auto body = info.BodyStart(*add);
  ASSERT_TRUE(body);
  // The first member is the pc, the second whether this is the innermost frame. Only the innermost
  // frame lets register variables be read.
  scope.frame = {*body, true};
  scope.lookupPc = *body;
  // _bp = 0x70 puts b's two bytes at 0x6C and 0x6D, so &b shows as i:0x006C.
  scope.framePointer = 0x70;
  // PSW from SetUp still selects bank 1, so r6 and r7 are iram[14] and iram[15]. Read lowest byte
  // first, a is 0x0539 = 1337.
  memory.iram[8 + 6] = 0x39; // bank 1 (PSW): a = 0x0539
  memory.iram[8 + 7] = 0x05;
  // The bytes 0xFE, 0xFF read as 0xFFFE, which is -2 as a 16-bit int.
  memory.iram[0x70 - 4] = 0xFE; // b = -2
  memory.iram[0x70 - 3] = 0xFF;
  ExpectAll(*this, {
                       {"a", "1337"},
                       {"b", "-2"},
                       {"a + b", "1335"},
                       {"&b", "i:0x006C"},
                       {"acc", "0x12"}, // the register under its other name
                       {"&a", "error: cannot take the address of a register variable"},
                       {"i", "error: no symbol 'i' in this frame"}, // main's
                       {"file_static", "322"},
                   });
  // A caller's view of them: registers may have changed since.
  scope.frame.innermost = false;
  // In a caller's frame the register parameter is refused. The stack parameter is still read
  // through the same _bp.
  ExpectAll(*this, {{"a", "error: a: not available here: .*"}, {"b", "-2"}});
}

// Error texts are regular expressions here, so a literal '+', ')', '(' or '.' is escaped. Column
// numbers count from 1, as shown by "nest." failing at column 6, just past its end.
TEST_F(ValuesTest, BadExpressionsSayWhatIsWrong) {
  ExpectAll(
      *this,
      {
          {"cnt", "error: no symbol 'cnt' in this frame"},
          {"&r2", "error: cannot take the address of a register variable"},
          {"&pc", "error: cannot take the address of a register"},
          {"&flag_bit", "error: cannot take the address of a bit"},
          {"&bits.low", "error: cannot take the address of a bit-field"},
          {"&(1 + 2)", "error: cannot take the address of a value that is not in memory"},
          {"nest.", "error: syntax error at column 6: expected a member name, not the end"},
          {"1 +", "error: syntax error at column 4: expected an expression after '\\+'"},
          {"(1", "error: syntax error at column 3: expected '\\)', not the end"},
          {"nest)", "error: syntax error at column 5: unexpected '\\)' after the expression"},
          {"a @ b", "error: syntax error at column 3: unexpected '@'"},
          {"'x", "error: syntax error at column 1: a character constant without its closing quote"},
          {"12abc", "error: syntax error at column 1: bad number '12abc'"},
          {"", "error: syntax error at column 1: expected an expression"},
          {"nest.nosuch", "error: struct outer has no member 'nosuch'"},
          {"big.x", "error: '\\.' needs a structure or union, not 'long long'"},
          {"big->x", "error: '->' needs a pointer to a structure, not 'long long'"},
          {"*big", "error: cannot dereference 'long long', which is not a pointer"},
          {"*operation", "error: cannot dereference a function pointer"},
          {"1 / 0", "error: division by zero"},
          {"5 % (2 - 2)", "error: remainder of a division by zero"},
          {"x:0x10000", "error: 'x:0x10000' is outside the space"},
          {"i:0x100", "error: 'i:0x100' is outside the space"},
          {"cells[256]", "error: index 256 is outside the array"},
          {"cells[-1]", "error: index -1 is outside the array"},
          {"nest + 1", "error: 'struct outer' is not a number"},
          {"(struct nothing *)0",
           "error: syntax error at column 2: no struct or union 'nothing' in the program"},
          {"(float)xptr", "error: cannot convert a pointer to a floating-point value"},
          {"xptr + xptr", "error: cannot add two pointers.*"},
          {"cells[1.5]", "error: an index must be an integer"},
          {"int",
           "error: syntax error at column 1: a type name \\('int'\\) where a value was expected"},
      });
}

} // namespace
} // namespace cvalues::testing
