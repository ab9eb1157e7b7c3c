// Values of values.c expanded as a Variables view shows them, and written
// as setVariable writes them.
#include <regex>

#include "Fixture.h"

namespace cvalues::testing {
namespace {

// Only the display names, in the order Children returned them.
std::vector<std::string> Names(const std::vector<Values::Child>& children) {
  std::vector<std::string> names;
  for (const auto& c : children)
    names.push_back(c.name);
  return names;
}

// On failure the expectation is recorded and an empty Value is returned, so the remaining cases
// still run.
Value Evaluated(ValuesTest& test, const std::string& expression) {
  std::string error;
  auto value = test.evaluator.Evaluate(expression, test.scope, &error);
  EXPECT_TRUE(value) << expression << ": " << error;
  return value.value_or(Value{});
}

// The expressions and shown lists may be shorter than names; only the leading children they cover
// are checked. A pointer to a structure lists the members with "->" in their expressions. A
// computed pointer such as xptr + 1 names its child "*(xptr + 1)". The 256 cells split into groups
// of kGroupSize, and the groups have empty expressions.
TEST_F(ValuesTest, ChildrenOfStructuresArraysAndPointers) {
  struct Case {
    const char* expression;
    std::vector<std::string> names;
    std::vector<std::string> expressions;
    std::vector<std::string> shown;
  } cases[] = {
      {"nest",
       {"in", "pair", "tail"},
       {"nest.in", "nest.pair", "nest.tail"},
       {"{a = 78 'N', b = -1234}", "{{a = 1, b = 1000}, {a = 2, b = -2000}}", "-123456789"}},
      {"num",
       {"whole", "bytes", "real"},
       {"num.whole", "num.bytes", "num.real"},
       {"1078530011", "{219, 15, 73 'I', 64 '@'}", "3.1415927"}},
      {"nodes", {"[0]", "[1]", "[2]"}, {"nodes[0]", "nodes[1]", "nodes[2]"}, {}},
      // A pointer to a structure opens on its members.
      {"nodes[0].next",
       {"value", "next", "xnext"},
       {"nodes[0].next->value", "nodes[0].next->next", "nodes[0].next->xnext"},
       {"-20", "x:0x040F", "x:0x040F"}},
      {"xptr", {"*xptr"}, {"*xptr"}, {"165"}},
      {"xptr + 1", {"*(xptr + 1)"}, {"*(xptr + 1)"}, {}},
      {"bits", {"low", "mid", "sign", "high"}, {}, {"5", "17", "-3", "9"}},
      // 256 elements: groups of 100.
      {"cells", {"[0..99]", "[100..199]", "[200..255]"}, {"", "", ""}, {}},
  };
  for (const auto& c : cases) {
    Value value = Evaluated(*this, c.expression);
    ASSERT_TRUE(values.Expandable(value)) << c.expression;
    auto children = values.Children(value, c.expression);
    EXPECT_EQ(Names(children), c.names) << c.expression;
    for (size_t i = 0; i < children.size(); ++i) {
      if (i < c.expressions.size()) {
        EXPECT_EQ(children[i].expression, c.expressions[i]) << c.expression;
      }
      if (i < c.shown.size()) {
        ASSERT_TRUE(children[i].value) << c.expression << ": " << children[i].error;
        EXPECT_EQ(values.Format(*children[i].value), c.shown[i]) << c.expression << " " << i;
      }
    }
  }
  // A long long, a function pointer, a bit, a register and a void pointer have nothing to expand.
  for (const char* leaf : {"big", "operation", "flag_bit", "r3", "(void *)0"}) {
    Value value = Evaluated(*this, leaf);
    EXPECT_FALSE(values.Expandable(value)) << leaf;
  }
}

// A group is itself a value whose children are the elements it covers. They are named and
// addressed by their index in the whole array: the third group starts at 200 and holds 56
// elements. cells[255].weight is 3 * 255 - 100 = 665.
TEST_F(ValuesTest, AGroupOfALongArrayHoldsItsOwnElements) {
  auto groups = values.Children(Evaluated(*this, "cells"), "cells");
  ASSERT_EQ(groups.size(), 3u);
  ASSERT_TRUE(groups[2].value);
  EXPECT_EQ(values.Format(*groups[2].value).substr(0, 44),
            "{{tag = 200, weight = 500, spare = 55 '7'}, ");
  auto elements = values.Children(*groups[2].value, "cells");
  ASSERT_EQ(elements.size(), 56u);
  EXPECT_EQ(elements.front().name, "[200]");
  EXPECT_EQ(elements.front().expression, "cells[200]");
  EXPECT_EQ(elements.back().name, "[255]");
  ASSERT_TRUE(elements.back().value);
  auto members = values.Children(*elements.back().value, elements.back().expression);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[1].expression, "cells[255].weight");
  EXPECT_EQ(values.Format(*members[1].value), "665");
}

// Each case writes, reads the target back and checks that a neighbour did not change. bits.high =
// 31 keeps only its 4 bits, 0b1111 = 15. psw = 0 switches to bank 0, where r3 is iram[3], still 0.
// cells[7].weight starts at 21 - 100 = -79, so doubled it is -158.
TEST_F(ValuesTest, AssignmentsWriteWhereTheValueLives) {
  struct Case {
    const char* target;
    const char* value;
    const char* readBack; // the target afterwards
    const char* other;    // a neighbour that must not change
    const char* otherShown;
  } cases[] = {
      {"nest.pair[1].b", "-5", "-5", "nest.pair[1].a", "2"},
      {"nest.tail", "0x7FFFFFFF", "2147483647", "nest.pair[1].b", "-2000"},
      {"bits.mid", "3", "3", "bits.low", "5"},
      {"bits.sign", "-8", "-8", "bits.high", "9"},
      {"bits.high", "31", "15", "bits.sign", "-3"}, // truncated to 4 bits, as C does
      {"flag_bit", "0", "0", "nest.in.a", "78 'N'"},
      {"temperature", "1.5", "1.5", "num.whole", "1078530011"},
      {"temperature", "7", "7", "ok", "true"},
      {"i", "0x10 + 1", "17", "file_static", "322"},
      {"xptr", "x:0x0100", "x:0x0100", "*gptr_x", "165"},
      {"gptr_x", "&nodes[0]", "x:0x0401", "nodes[0].value", "10"},
      {"gptr_d", "i:0x30", "i:0x0030", "gptr_i", "i:0x0009"},
      {"gptr_c", "(char *)ctable + 1", "c:0x[0-9A-F]{4}", "*gptr_c", "8"},
      {"dptr_to", "&dbyte", "d:0x005C", "*dptr_to", "195"},
      {"nodes[2].next", "nodes[0].xnext", "x:0x0408", "nodes[2].value", "30"},
      {"r3", "0x42", "0x42", "r2", "0x00"},
      {"psw", "0", "0x00", "r3", "0x00"}, // bank 0 now
      {"dptr", "0x1234", "0x1234", "b", "0x34"},
      {"pc", "0x100", "0x0100", "a", "0x12"},
      {"x:0x20", "7", "7", "x:0x21", "8"}, // cells[7].spare; cells[8].tag
      {"ok", "5", "true", "colour", "6"},
      {"big", "-1", "-1", "temperature", "-40.25"},
      {"ubig", "1", "1", "xbyte", "165"},
      {"colour", "'A'", "65 'A'", "ok", "true"},
      {"*xptr", "0x99", "153", "xbyte", "153"},
      {"cells[7].weight", "cells[7].weight * 2", "-158", "cells[7].spare", "248"},
  };
  for (const auto& c : cases) {
    // Writes from an earlier case, such as a PSW change or a new pointer, would otherwise carry
    // into later cases. SetUp rewrites memory and the scope first.
    SetUp();
    std::string error;
    Value target = Evaluated(*this, c.target);
    ASSERT_TRUE(evaluator.Assign(target, c.value, scope, &error)) << c.target << ": " << error;
    EXPECT_TRUE(std::regex_match(Show(c.target), std::regex(c.readBack)))
        << c.target << " = " << c.value << " reads " << Show(c.target);
    EXPECT_EQ(Show(c.other), c.otherShown) << c.target << " = " << c.value;
  }
}

// Each failed Assign returns false and leaves the reason in error, which must match exactly. No
// regular expression is used here.
TEST_F(ValuesTest, WhatCannotBeAssigned) {
  struct Case {
    const char* target;
    const char* value;
    const char* error;
  } cases[] = {
      {"ctable[0]", "1", "code memory is not writable in debug mode"},
      {"*cptr", "1", "code memory is not writable in debug mode"},
      {"nest", "1", "cannot assign a whole structure: set its members"},
      {"cells", "0", "cannot assign a whole array: set its elements"},
      {"nest.in.a + 1", "2", "not something that can be assigned: a computed value"},
      {"xptr", "1.5", "cannot convert a floating-point value to a pointer"},
      {"big", "nosuch", "no symbol 'nosuch' in this frame"},
      {"big", "1 +", "syntax error at column 4: expected an expression after '+'"},
  };
  for (const auto& c : cases) {
    std::string error;
    Value target = Evaluated(*this, c.target);
    EXPECT_FALSE(evaluator.Assign(target, c.value, scope, &error)) << c.target;
    EXPECT_EQ(error, c.error) << c.target << " = " << c.value;
  }
  // A write the target refuses is reported, not taken as done.
  memory.failWrites = true;
  std::string error;
  EXPECT_FALSE(evaluator.Assign(Evaluated(*this, "big"), "1", scope, &error));
  EXPECT_EQ(error, "the probe refused the write");
}

// The symbol is copied from i and then moved into registers or onto the stack.
TEST_F(ValuesTest, SymbolsWhereTheDebugInformationPutsThem) {
  // A register variable and a stack variable, made by hand: values.c keeps
  // none at the stop.
  const auto* i = info.Lookup("i", scope.lookupPc);
  ASSERT_NE(i, nullptr);
  debuginfo::Symbol inRegisters = *i;
  inRegisters.space = debuginfo::AddressSpace::Register;
  inRegisters.registers = {"r3", "r4"};
  inRegisters.address.reset();
  // That is r4 of bank 1. With r3 = 0x33 from SetUp, the value is 0x0133 = 307, lowest byte first.
  memory.iram[8 + 4] = 0x01;
  std::string error;
  auto value = values.FromSymbol(inRegisters, scope.frame, std::nullopt, &error);
  ASSERT_TRUE(value) << error;
  EXPECT_EQ(values.Format(*value), "307"); // 0x0133 from bank 1's r3, r4
  std::string why;
  // The same symbol in a frame that is not innermost is refused, since its registers may have
  // changed.
  EXPECT_FALSE(values.FromSymbol(inRegisters, {scope.frame.pc, false}, std::nullopt, &why));
  EXPECT_EQ(why.rfind("not available here", 0), 0u) << why;

  debuginfo::Symbol onStack = *i;
  onStack.space = debuginfo::AddressSpace::Stack;
  onStack.onStack = true;
  // With _bp 0x70, offset -2 reads iram[0x6E] and iram[0x6F]: 0xFFFE, which i's type shows as
  // 65534.
  onStack.stackOffset = -2;
  memory.iram[0x70 - 2] = 0xFE;
  memory.iram[0x70 - 1] = 0xFF;
  value = values.FromSymbol(onStack, scope.frame, uint8_t{0x70}, &error);
  ASSERT_TRUE(value) << error;
  EXPECT_EQ(values.Format(*value), "65534");
  // Without a frame pointer, a stack variable cannot be located.
  EXPECT_FALSE(values.FromSymbol(onStack, scope.frame, std::nullopt, &why));
  EXPECT_EQ(why, "not available here: the frame's _bp is not set up or not known");
}

} // namespace
} // namespace cvalues::testing
