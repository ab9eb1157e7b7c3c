/*
 * Tests the 8051 instruction decoder. Decode takes a byte span and the instruction's own address.
 * It returns nothing when the span is shorter than the opcode's length; otherwise it returns the
 * instruction's flow kind, text, operands and a next address that wraps at 16 bits. Static targets
 * are computed from next: relative ones add a signed offset, and page ones keep next's top five
 * bits. Info and Length describe an opcode without needing its operands.
 */
#include "mcs51isa/Decode.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace mcs51isa {
namespace {

// --- flow kinds and static targets -----------------------------------------

struct FlowCase {
  uint16_t address;
  std::vector<uint8_t> bytes;
  Flow flow;
  // Wraps in 16 bits: a two-byte instruction at 0xFFFE has next 0x0000.
  uint16_t next;
  // Empty for flow kinds without a fixed destination, such as indirect jumps and returns.
  std::optional<uint16_t> target;
  const char* text;
};

constexpr auto kNone = std::nullopt;
using enum Flow;

// Page case traced: AJMP 0x21 0x23 at 0x07FE has next 0x0800, and opcode bits 7..5 give 1, so the
// target is 0x0800 | 0x0100 | 0x23 = 0x0923. For CJNE at 0x0004 with offset 0x80 (-128), 0x0007 -
// 0x80 wraps to 0xFF87.
const FlowCase kFlowCases[] = {
    {0x0100, {0x74, 0x12}, Plain, 0x0102, kNone, "MOV A,#0x12"},
    {0x0100, {0x85, 0x30, 0x31}, Plain, 0x0103, kNone, "MOV 0x31,0x30"}, // source byte first
    {0x0100, {0x8F, 0x30}, Plain, 0x0102, kNone, "MOV 0x30,R7"},
    {0x0200, {0xA5}, Plain, 0x0201, kNone, "DB 0xa5"}, // reserved: runs on as one byte
    {0x0000, {0x02, 0xAB, 0xCD}, Jump, 0x0003, 0xABCD, "LJMP 0xabcd"},
    {0x0042, {0x80, 0xFE}, Jump, 0x0044, 0x0042, "SJMP 0x0042"},
    {0xFFFE, {0x80, 0x10}, Jump, 0x0000, 0x0010, "SJMP 0x0010"}, // wraps past 0xFFFF
    {0x0000, {0x80, 0xF0}, Jump, 0x0002, 0xFFF2, "SJMP 0xfff2"}, // wraps below 0
    {0x0100, {0x80, 0x80}, Jump, 0x0102, 0x0082, "SJMP 0x0082"}, // -128
    {0x0100, {0x80, 0x7F}, Jump, 0x0102, 0x0181, "SJMP 0x0181"}, // +127
    {0x07FE, {0x21, 0x23}, Jump, 0x0800, 0x0923, "AJMP 0x0923"}, // page of the next
    {0xFFFE, {0xE1, 0x23}, Jump, 0x0000, 0x0723, "AJMP 0x0723"}, // next is 0: page 0
    {0x0300, {0x73}, IndirectJump, 0x0301, kNone, "JMP @A+DPTR"},
    {0x0040, {0x20, 0x01, 0x0D}, Branch, 0x0043, 0x0050, "JB 0x20.1,0x0050"},
    {0x0040, {0x30, 0xE7, 0xFD}, Branch, 0x0043, 0x0040, "JNB 0xe0.7,0x0040"}, // SFR bit
    {0xFFFD, {0x10, 0x7F, 0x05}, Branch, 0x0000, 0x0005, "JBC 0x2f.7,0x0005"},
    {0x0010, {0x60, 0x00}, Branch, 0x0012, 0x0012, "JZ 0x0012"},
    {0x0000, {0xB7, 0x05, 0x0D}, Branch, 0x0003, 0x0010, "CJNE @R1,#0x05,0x0010"},
    {0x0004, {0xB5, 0xE0, 0x80}, Branch, 0x0007, 0xFF87, "CJNE A,0xe0,0xff87"},
    {0x1000, {0xDA, 0xFE}, Branch, 0x1002, 0x1000, "DJNZ R2,0x1000"},
    {0x1000, {0xD5, 0x30, 0xFD}, Branch, 0x1003, 0x1000, "DJNZ 0x30,0x1000"},
    {0x0000, {0x12, 0x01, 0x23}, Call, 0x0003, 0x0123, "LCALL 0x0123"},
    {0x07FE, {0x11, 0x45}, Call, 0x0800, 0x0845, "ACALL 0x0845"}, // page of the next
    {0x07FC, {0xF1, 0x45}, Call, 0x07FE, 0x0745, "ACALL 0x0745"},
    {0x0500, {0x22}, Return, 0x0501, kNone, "RET"},
    {0x0500, {0x32}, ReturnFromInterrupt, 0x0501, kNone, "RETI"},
    {0xFFFF, {0x22}, Return, 0x0000, kNone, "RET"},
};

TEST(Decode, FlowKindsTargetsAndText) {
  for (const auto& c : kFlowCases) {
    // Rows repeat addresses, so the expected text names the failing row.
    SCOPED_TRACE(c.text);
    auto in = Decode(c.bytes, c.address);
    ASSERT_TRUE(in.has_value());
    EXPECT_EQ(in->address, c.address);
    EXPECT_EQ(in->opcode, c.bytes[0]);
    // Each row's bytes are exactly one instruction, so length must equal their count.
    EXPECT_EQ(in->length, c.bytes.size());
    EXPECT_EQ(in->flow, c.flow);
    EXPECT_EQ(in->next, c.next);
    EXPECT_EQ(in->target, c.target);
    EXPECT_EQ(in->text, c.text);
  }
}

// Counts only the kinds with static or return control flow; Plain and IndirectJump opcodes fall to
// the default branch.
TEST(Decode, EveryOpcodeHasItsFlow) {
  int calls = 0, returns = 0, jumps = 0, branches = 0;
  for (int op = 0; op < 256; ++op) {
    switch (Info(static_cast<uint8_t>(op)).flow) {
    case Flow::Call:
      ++calls;
      break;
    case Flow::Return:
    case Flow::ReturnFromInterrupt:
      ++returns;
      break;
    case Flow::Jump:
      ++jumps;
      break;
    case Flow::Branch:
      ++branches;
      break;
    default:
      break;
    }
  }
  EXPECT_EQ(calls, 9);     // eight ACALL pages and LCALL
  EXPECT_EQ(returns, 2);   // RET, RETI
  EXPECT_EQ(jumps, 10);    // eight AJMP pages, LJMP, SJMP
  // 7 + 12 + 9. CJNE has A,#imm, A,direct, @R0, @R1 and eight Rn forms; DJNZ has eight Rn forms
  // and one direct form.
  EXPECT_EQ(branches, 28); // JBC JB JNB JC JNC JZ JNZ, 12 CJNE, 9 DJNZ
}

// --- operands and values ---------------------------------------------------

TEST(Decode, OperandValues) {
  const uint8_t movDptr[] = {0x90, 0x12, 0x34};
  auto in = Decode(movDptr, 0);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->text, "MOV DPTR,#0x1234");
  // The 16-bit immediate is kept as one value, high byte first from the encoding.
  EXPECT_EQ(in->values[1], 0x1234);
  EXPECT_FALSE(in->target);

  const uint8_t movDirect[] = {0x85, 0x30, 0x31}; // MOV 0x31,0x30
  in = Decode(movDirect, 0);
  ASSERT_TRUE(in);
  // Operands follow the text, destination first, although the encoding stores the source byte
  // first.
  EXPECT_EQ(in->operands[0], Operand::Direct);
  EXPECT_EQ(in->values[0], 0x31);
  EXPECT_EQ(in->values[1], 0x30);

  const uint8_t movRegDirect[] = {0x8F, 0x30}; // MOV 0x30,R7
  in = Decode(movRegDirect, 0);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->text, "MOV 0x30,R7");
  // A register operand's value is its number.
  EXPECT_EQ(in->values[1], 7);

  const uint8_t anlNotBit[] = {0xB0, 0xD7};
  in = Decode(anlNotBit, 0);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->text, "ANL C,/0xd0.7");
  // The value keeps the raw bit address, while the text splits 0xD7 into byte 0xD0 and bit 7.
  EXPECT_EQ(in->values[1], 0xD7);
}

// --- incomplete input ------------------------------------------------------

TEST(Decode, TooFewBytesDecodeNothing) {
  EXPECT_FALSE(Decode({}, 0));
  const uint8_t lcall[] = {0x12, 0x01, 0x23};
  for (size_t n = 1; n < 3; ++n)
    EXPECT_FALSE(Decode(std::span(lcall, n), 0)) << n << " bytes";
  EXPECT_TRUE(Decode(std::span(lcall, 3), 0));
  EXPECT_EQ(Length(0x12), 3);
  // Bytes past the instruction are ignored; its length comes from the opcode alone.
  const uint8_t extra[] = {0x00, 0x12, 0x34}; // NOP: the rest is not its business
  auto in = Decode(extra, 0x10);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->length, 1);
  EXPECT_EQ(in->text, "NOP");
}

} // namespace
} // namespace mcs51isa
