/*
 * Declares one executor per instruction form; OpTable binds each of them to its opcodes. Every
 * executor receives the machine and the opcode byte already fetched. A function shared by several
 * opcodes reads the register number or addressing mode from the low bits of that byte. Operand
 * bytes are read with Fetch in their encoded order, so the sequence of Fetch calls inside a
 * function must follow the instruction's byte layout. AccSource is the one shared inline helper;
 * it decodes the source operand for the ADD, ADDC, SUBB and logic-to-A forms.
 */
#pragma once
// Instruction families. Each function executes one opcode whose first byte
// has already been fetched; operands are fetched from the code stream.
#include "Machine.h"

namespace mcs51::ops {

// Source operand of the accumulator instructions whose low nibble selects
// the addressing mode: 4 #data, 5 direct, 6-7 @Ri, 8-F Rn.
inline uint8_t AccSource(Machine& m, uint8_t op) {
  // For example, 0x25 (ADD A,direct) gives mode 5, 0x2A (ADD A,R2) gives mode 10, and 0x24 (ADD
  // A,#data) gives mode 4.
  uint8_t mode = op & 0x0F;
  if (mode >= 8)
    return m.R(mode & 7);
  if (mode >= 6)
    return m.Indirect(op);
  if (mode == 5)
    return m.ReadDirect(m.Fetch());
  // Every mode below 5 is treated as immediate and consumes the next code byte.
  return m.Fetch();
}

// arithmetic
void Add(Machine&, uint8_t);
void Addc(Machine&, uint8_t);
void Subb(Machine&, uint8_t);
void IncA(Machine&, uint8_t);
void IncDirect(Machine&, uint8_t);
void IncIndirect(Machine&, uint8_t);
void IncReg(Machine&, uint8_t);
void DecA(Machine&, uint8_t);
void DecDirect(Machine&, uint8_t);
void DecIndirect(Machine&, uint8_t);
void DecReg(Machine&, uint8_t);
// DPTR wraps from 0xFFFF to 0x0000.
void IncDptr(Machine&, uint8_t);
void Mul(Machine&, uint8_t);
// A divisor of zero sets OV and leaves A and B unchanged.
void Div(Machine&, uint8_t);
void Da(Machine&, uint8_t);

// logic
void LogicAcc(Machine&, uint8_t);       // ANL/ORL/XRL A,src
// Reads the destination through the latch read, then writes it back.
void LogicDirectA(Machine&, uint8_t);   // ANL/ORL/XRL direct,A
void LogicDirectImm(Machine&, uint8_t); // ANL/ORL/XRL direct,#data
void ClrA(Machine&, uint8_t);
void CplA(Machine&, uint8_t);
void Rl(Machine&, uint8_t);
void Rlc(Machine&, uint8_t);
void Rr(Machine&, uint8_t);
void Rrc(Machine&, uint8_t);
void Swap(Machine&, uint8_t);

// data transfer
void MovAImm(Machine&, uint8_t);
void MovADirect(Machine&, uint8_t);
void MovAIndirect(Machine&, uint8_t);
void MovAReg(Machine&, uint8_t);
void MovDirectA(Machine&, uint8_t);
void MovIndirectA(Machine&, uint8_t);
void MovRegA(Machine&, uint8_t);
void MovDirectImm(Machine&, uint8_t);
void MovIndirectImm(Machine&, uint8_t);
void MovRegImm(Machine&, uint8_t);
void MovDirectDirect(Machine&, uint8_t);
void MovDirectIndirect(Machine&, uint8_t);
void MovDirectReg(Machine&, uint8_t);
void MovIndirectDirect(Machine&, uint8_t);
void MovRegDirect(Machine&, uint8_t);
void MovDptrImm(Machine&, uint8_t);
void MovcPc(Machine&, uint8_t);
void MovcDptr(Machine&, uint8_t);
void MovxReadDptr(Machine&, uint8_t);
void MovxReadRi(Machine&, uint8_t);
void MovxWriteDptr(Machine&, uint8_t);
void MovxWriteRi(Machine&, uint8_t);
// PUSH and POP address the stack directly in iram through SP.
void Push(Machine&, uint8_t);
void Pop(Machine&, uint8_t);
void XchDirect(Machine&, uint8_t);
void XchIndirect(Machine&, uint8_t);
void XchReg(Machine&, uint8_t);
void Xchd(Machine&, uint8_t);

// bits
void ClrC(Machine&, uint8_t);
void SetbC(Machine&, uint8_t);
void CplC(Machine&, uint8_t);
void ClrBit(Machine&, uint8_t);
void SetbBit(Machine&, uint8_t);
void CplBit(Machine&, uint8_t);
void AnlCBit(Machine&, uint8_t);
void AnlCNotBit(Machine&, uint8_t);
void OrlCBit(Machine&, uint8_t);
void OrlCNotBit(Machine&, uint8_t);
void MovCBit(Machine&, uint8_t);
void MovBitC(Machine&, uint8_t);

// program branching
void Ajmp(Machine&, uint8_t);
void Acall(Machine&, uint8_t);
void Ljmp(Machine&, uint8_t);
void Lcall(Machine&, uint8_t);
void Ret(Machine&, uint8_t);
void Reti(Machine&, uint8_t);
void Sjmp(Machine&, uint8_t);
void JmpADptr(Machine&, uint8_t);
void Jz(Machine&, uint8_t);
void Jnz(Machine&, uint8_t);
void Jc(Machine&, uint8_t);
void Jnc(Machine&, uint8_t);
void Jb(Machine&, uint8_t);
void Jnb(Machine&, uint8_t);
void Jbc(Machine&, uint8_t);
void CjneADirect(Machine&, uint8_t);
void CjneImm(Machine&, uint8_t); // A, @Ri and Rn against #data
void DjnzDirect(Machine&, uint8_t);
void DjnzReg(Machine&, uint8_t);
// Also bound to the reserved opcode, which therefore runs as a one-byte no-op.
void Nop(Machine&, uint8_t);

} // namespace mcs51::ops
