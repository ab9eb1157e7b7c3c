#pragma once
// What every MCS-51 opcode is: mnemonic, operands in assembler order, length
// and machine cycles. One constexpr table, built from the instruction set's
// regular layout, that the 8051 core dispatches from at compile time and a
// debugger decodes with (Decode.h).
#include <array>
#include <cstdint>

namespace mcs51isa {

enum class Mnemonic : uint8_t {
  Undefined, // 0xA5: reserved; the core runs it as a one-byte no-op
  Acall,
  Add,
  Addc,
  Ajmp,
  Anl,
  Cjne,
  Clr,
  Cpl,
  Da,
  Dec,
  Div,
  Djnz,
  Inc,
  Jb,
  Jbc,
  Jc,
  Jmp,
  Jnb,
  Jnc,
  Jnz,
  Jz,
  Lcall,
  Ljmp,
  Mov,
  Movc,
  Movx,
  Mul,
  Nop,
  Orl,
  Pop,
  Push,
  Ret,
  Reti,
  Rl,
  Rlc,
  Rr,
  Rrc,
  Setb,
  Sjmp,
  Subb,
  Swap,
  Xch,
  Xchd,
  Xrl,
};

// Operand kinds. Rn and @Ri take the register number from the opcode's low
// bits; the others from None to AtAPc take no operand byte.
enum class Operand : uint8_t {
  None,
  A,
  AB,
  C,
  Dptr,
  Rn,      // R0-R7: opcode & 7
  AtRi,    // @R0, @R1: opcode & 1
  AtDptr,  // @DPTR (MOVX)
  AtADptr, // @A+DPTR
  AtAPc,   // @A+PC
  Direct,  // one byte: internal RAM 0x00-0x7F or an SFR
  Imm,     // #data, one byte
  Imm16,   // #data16, high byte first
  Bit,     // one byte: bit address
  NotBit,  // /bit: the complement of a bit (ANL/ORL C)
  Rel,     // one byte: signed offset from the next instruction
  Addr11,  // one byte, address bits 8-10 in the opcode's top three bits
  Addr16,  // two bytes, high first
};

// How control leaves an instruction.
enum class Flow : uint8_t {
  Plain,               // on to the next instruction
  Jump,                // AJMP, LJMP, SJMP: always to the target
  Branch,              // conditional: to the target or on to the next
  Call,                // ACALL, LCALL: to the target, returning to the next
  Return,              // RET
  ReturnFromInterrupt, // RETI
  IndirectJump,        // JMP @A+DPTR: the target depends on A and DPTR
};

// Operand bytes each kind takes.
constexpr uint8_t OperandBytes(Operand o) {
  switch (o) {
  case Operand::Direct:
  case Operand::Imm:
  case Operand::Bit:
  case Operand::NotBit:
  case Operand::Rel:
  case Operand::Addr11:
    return 1;
  case Operand::Imm16:
  case Operand::Addr16:
    return 2;
  default:
    return 0;
  }
}

constexpr Flow FlowOf(Mnemonic m) {
  switch (m) {
  case Mnemonic::Ajmp:
  case Mnemonic::Ljmp:
  case Mnemonic::Sjmp:
    return Flow::Jump;
  case Mnemonic::Jb:
  case Mnemonic::Jbc:
  case Mnemonic::Jnb:
  case Mnemonic::Jc:
  case Mnemonic::Jnc:
  case Mnemonic::Jz:
  case Mnemonic::Jnz:
  case Mnemonic::Cjne:
  case Mnemonic::Djnz:
    return Flow::Branch;
  case Mnemonic::Acall:
  case Mnemonic::Lcall:
    return Flow::Call;
  case Mnemonic::Ret:
    return Flow::Return;
  case Mnemonic::Reti:
    return Flow::ReturnFromInterrupt;
  case Mnemonic::Jmp:
    return Flow::IndirectJump;
  default:
    return Flow::Plain;
  }
}

struct OpcodeInfo {
  Mnemonic mnemonic = Mnemonic::Undefined;
  std::array<Operand, 3> operands{}; // in assembler order, unused ones None
  uint8_t cycles = 1;                // machine cycles (12 clocks each)
  Flow flow = Flow::Plain;
  // The operand bytes come in the reverse of assembler order: only
  // MOV direct,direct (0x85), encoded source first.
  bool sourceFirst = false;

  constexpr uint8_t Length() const {
    return static_cast<uint8_t>(1 + OperandBytes(operands[0]) + OperandBytes(operands[1]) +
                                OperandBytes(operands[2]));
  }
};

namespace detail {

using M = Mnemonic;
using O = Operand;

constexpr OpcodeInfo I(M m, uint8_t cycles, O a = O::None, O b = O::None, O c = O::None) {
  return {m, {a, b, c}, cycles, FlowOf(m), false};
}

// The @Ri opcodes x6-x7 and the Rn opcodes x8-xF of a row share one form:
// `indirect`/`reg` stands where the register operand goes.
constexpr void Row(std::array<OpcodeInfo, 256>& t, int base, M m, uint8_t cycles, O a,
                   O b = O::None, O c = O::None) {
  auto with = [&](O reg) {
    auto pick = [&](O o) { return o == O::Rn ? reg : o; };
    return I(m, cycles, pick(a), pick(b), pick(c));
  };
  for (int i = 6; i < 8; ++i)
    t[base + i] = with(O::AtRi);
  for (int i = 8; i < 16; ++i)
    t[base + i] = with(O::Rn);
}

// The accumulator rows (ADD, ADDC, SUBB, ORL, ANL, XRL A,src): low nibble 4
// #data, 5 direct, 6-7 @Ri, 8-F Rn.
constexpr void AccRow(std::array<OpcodeInfo, 256>& t, int base, M m) {
  t[base + 4] = I(m, 1, O::A, O::Imm);
  t[base + 5] = I(m, 1, O::A, O::Direct);
  Row(t, base, m, 1, O::A, O::Rn);
}

constexpr std::array<OpcodeInfo, 256> Build() {
  std::array<OpcodeInfo, 256> t{};
  t[0xA5] = I(M::Undefined, 1);

  for (int page = 0; page < 8; ++page) {
    t[page << 5 | 0x01] = I(M::Ajmp, 2, O::Addr11);
    t[page << 5 | 0x11] = I(M::Acall, 2, O::Addr11);
  }

  t[0x00] = I(M::Nop, 1);
  t[0x02] = I(M::Ljmp, 2, O::Addr16);
  t[0x03] = I(M::Rr, 1, O::A);
  t[0x04] = I(M::Inc, 1, O::A);
  t[0x05] = I(M::Inc, 1, O::Direct);
  Row(t, 0x00, M::Inc, 1, O::Rn);

  t[0x10] = I(M::Jbc, 2, O::Bit, O::Rel);
  t[0x12] = I(M::Lcall, 2, O::Addr16);
  t[0x13] = I(M::Rrc, 1, O::A);
  t[0x14] = I(M::Dec, 1, O::A);
  t[0x15] = I(M::Dec, 1, O::Direct);
  Row(t, 0x10, M::Dec, 1, O::Rn);

  t[0x20] = I(M::Jb, 2, O::Bit, O::Rel);
  t[0x22] = I(M::Ret, 2);
  t[0x23] = I(M::Rl, 1, O::A);
  AccRow(t, 0x20, M::Add);

  t[0x30] = I(M::Jnb, 2, O::Bit, O::Rel);
  t[0x32] = I(M::Reti, 2);
  t[0x33] = I(M::Rlc, 1, O::A);
  AccRow(t, 0x30, M::Addc);

  // ORL, ANL, XRL rows share one layout.
  constexpr M kLogic[] = {M::Orl, M::Anl, M::Xrl};
  for (int i = 0; i < 3; ++i) {
    int base = 0x40 + 0x10 * i;
    t[base + 2] = I(kLogic[i], 1, O::Direct, O::A);
    t[base + 3] = I(kLogic[i], 2, O::Direct, O::Imm);
    AccRow(t, base, kLogic[i]);
  }
  t[0x40] = I(M::Jc, 2, O::Rel);
  t[0x50] = I(M::Jnc, 2, O::Rel);
  t[0x60] = I(M::Jz, 2, O::Rel);

  t[0x70] = I(M::Jnz, 2, O::Rel);
  t[0x72] = I(M::Orl, 2, O::C, O::Bit);
  t[0x73] = I(M::Jmp, 2, O::AtADptr);
  t[0x74] = I(M::Mov, 1, O::A, O::Imm);
  t[0x75] = I(M::Mov, 2, O::Direct, O::Imm);
  Row(t, 0x70, M::Mov, 1, O::Rn, O::Imm);

  t[0x80] = I(M::Sjmp, 2, O::Rel);
  t[0x82] = I(M::Anl, 2, O::C, O::Bit);
  t[0x83] = I(M::Movc, 2, O::A, O::AtAPc);
  t[0x84] = I(M::Div, 4, O::AB);
  t[0x85] = I(M::Mov, 2, O::Direct, O::Direct);
  t[0x85].sourceFirst = true;
  Row(t, 0x80, M::Mov, 2, O::Direct, O::Rn);

  t[0x90] = I(M::Mov, 2, O::Dptr, O::Imm16);
  t[0x92] = I(M::Mov, 2, O::Bit, O::C);
  t[0x93] = I(M::Movc, 2, O::A, O::AtADptr);
  AccRow(t, 0x90, M::Subb);

  t[0xA0] = I(M::Orl, 2, O::C, O::NotBit);
  t[0xA2] = I(M::Mov, 1, O::C, O::Bit);
  t[0xA3] = I(M::Inc, 2, O::Dptr);
  t[0xA4] = I(M::Mul, 4, O::AB);
  Row(t, 0xA0, M::Mov, 2, O::Rn, O::Direct);

  t[0xB0] = I(M::Anl, 2, O::C, O::NotBit);
  t[0xB2] = I(M::Cpl, 1, O::Bit);
  t[0xB3] = I(M::Cpl, 1, O::C);
  t[0xB4] = I(M::Cjne, 2, O::A, O::Imm, O::Rel);
  t[0xB5] = I(M::Cjne, 2, O::A, O::Direct, O::Rel);
  Row(t, 0xB0, M::Cjne, 2, O::Rn, O::Imm, O::Rel);

  t[0xC0] = I(M::Push, 2, O::Direct);
  t[0xC2] = I(M::Clr, 1, O::Bit);
  t[0xC3] = I(M::Clr, 1, O::C);
  t[0xC4] = I(M::Swap, 1, O::A);
  t[0xC5] = I(M::Xch, 1, O::A, O::Direct);
  Row(t, 0xC0, M::Xch, 1, O::A, O::Rn);

  t[0xD0] = I(M::Pop, 2, O::Direct);
  t[0xD2] = I(M::Setb, 1, O::Bit);
  t[0xD3] = I(M::Setb, 1, O::C);
  t[0xD4] = I(M::Da, 1, O::A);
  t[0xD5] = I(M::Djnz, 2, O::Direct, O::Rel);
  Row(t, 0xD0, M::Djnz, 2, O::Rn, O::Rel);
  t[0xD6] = t[0xD7] = I(M::Xchd, 1, O::A, O::AtRi); // the row's @Ri slots are XCHD

  t[0xE0] = I(M::Movx, 2, O::A, O::AtDptr);
  t[0xE2] = t[0xE3] = I(M::Movx, 2, O::A, O::AtRi);
  t[0xE4] = I(M::Clr, 1, O::A);
  t[0xE5] = I(M::Mov, 1, O::A, O::Direct);
  Row(t, 0xE0, M::Mov, 1, O::A, O::Rn);

  t[0xF0] = I(M::Movx, 2, O::AtDptr, O::A);
  t[0xF2] = t[0xF3] = I(M::Movx, 2, O::AtRi, O::A);
  t[0xF4] = I(M::Cpl, 1, O::A);
  t[0xF5] = I(M::Mov, 1, O::Direct, O::A);
  Row(t, 0xF0, M::Mov, 1, O::Rn, O::A);
  return t;
}

} // namespace detail

inline constexpr std::array<OpcodeInfo, 256> kOpcodes = detail::Build();

namespace detail {
constexpr bool OnlyA5Undefined() {
  for (int op = 0; op < 256; ++op)
    if ((kOpcodes[op].mnemonic == M::Undefined) != (op == 0xA5))
      return false;
  return true;
}
static_assert(OnlyA5Undefined(), "every opcode but 0xA5 is an instruction");
} // namespace detail

constexpr const OpcodeInfo& Info(uint8_t opcode) {
  return kOpcodes[opcode];
}
// Bytes of the instruction that starts with this opcode (1-3).
constexpr uint8_t Length(uint8_t opcode) {
  return kOpcodes[opcode].Length();
}

} // namespace mcs51isa
