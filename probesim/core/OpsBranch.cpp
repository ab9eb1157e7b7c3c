// Program branching: jumps, calls, returns and the compare/count loops.
#include "Ops.h"

namespace mcs51::ops {

void Nop(Machine&, uint8_t) {}

// AJMP/ACALL keep the top five bits of the next instruction's address.
static uint16_t AbsoluteTarget(Machine& m, uint8_t op) {
  uint8_t low = m.Fetch();
  return static_cast<uint16_t>((m.pc & 0xF800) | (op & 0xE0) << 3 | low);
}

void Ajmp(Machine& m, uint8_t op) {
  m.pc = AbsoluteTarget(m, op);
}
void Acall(Machine& m, uint8_t op) {
  uint16_t target = AbsoluteTarget(m, op);
  m.PushPc();
  m.pc = target;
}

static uint16_t Fetch16(Machine& m) {
  uint8_t high = m.Fetch();
  uint8_t low = m.Fetch();
  return static_cast<uint16_t>(high << 8 | low);
}

void Ljmp(Machine& m, uint8_t) {
  m.pc = Fetch16(m);
}
void Lcall(Machine& m, uint8_t) {
  uint16_t target = Fetch16(m);
  m.PushPc();
  m.pc = target;
}

void Ret(Machine& m, uint8_t) {
  uint8_t high = m.Pop();
  uint8_t low = m.Pop();
  m.pc = static_cast<uint16_t>(high << 8 | low);
}

// RETI ends the handler of the highest level in service; one more
// instruction runs before the next interrupt.
void Reti(Machine& m, uint8_t op) {
  Ret(m, op);
  if (m.inService & 2)
    m.inService &= static_cast<uint8_t>(~2);
  else
    m.inService = 0;
  m.irqHold = true;
}

void Sjmp(Machine& m, uint8_t) {
  m.JumpRel(m.Fetch());
}
void JmpADptr(Machine& m, uint8_t) {
  m.pc = static_cast<uint16_t>(m.Dptr() + m.A());
}

static void Branch(Machine& m, bool taken) {
  uint8_t rel = m.Fetch();
  if (taken)
    m.JumpRel(rel);
}

void Jz(Machine& m, uint8_t) {
  Branch(m, m.A() == 0);
}
void Jnz(Machine& m, uint8_t) {
  Branch(m, m.A() != 0);
}
void Jc(Machine& m, uint8_t) {
  Branch(m, m.Cy());
}
void Jnc(Machine& m, uint8_t) {
  Branch(m, !m.Cy());
}
void Jb(Machine& m, uint8_t) {
  bool b = m.ReadBit(m.Fetch());
  Branch(m, b);
}
void Jnb(Machine& m, uint8_t) {
  bool b = m.ReadBit(m.Fetch());
  Branch(m, !b);
}

// JBC is read-modify-write: it tests and clears a port's latch.
void Jbc(Machine& m, uint8_t) {
  uint8_t bit = m.Fetch();
  bool b = m.ReadBitLatch(bit);
  if (b)
    m.WriteBit(bit, false);
  Branch(m, b);
}

static void Compare(Machine& m, uint8_t x, uint8_t y) {
  uint8_t rel = m.Fetch();
  m.SetFlag(psw::CY, x < y);
  if (x != y)
    m.JumpRel(rel);
}

void CjneADirect(Machine& m, uint8_t) {
  uint8_t v = m.ReadDirect(m.Fetch());
  Compare(m, m.A(), v);
}

// 0xB4 A, 0xB6-0xB7 @Ri, 0xB8-0xBF Rn, each against #data.
void CjneImm(Machine& m, uint8_t op) {
  uint8_t x;
  if (op >= 0xB8)
    x = m.R(op & 7);
  else if (op >= 0xB6)
    x = m.Indirect(op);
  else
    x = m.A();
  uint8_t imm = m.Fetch();
  Compare(m, x, imm);
}

void DjnzDirect(Machine& m, uint8_t) {
  uint8_t a = m.Fetch();
  uint8_t v = static_cast<uint8_t>(m.ReadDirectLatch(a) - 1);
  m.WriteDirect(a, v);
  Branch(m, v != 0);
}

void DjnzReg(Machine& m, uint8_t op) {
  uint8_t v = --m.R(op & 7);
  Branch(m, v != 0);
}

} // namespace mcs51::ops
