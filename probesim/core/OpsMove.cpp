// Data transfer: MOV, MOVC, MOVX, PUSH, POP, XCH, XCHD.
#include "Ops.h"

namespace mcs51::ops {

void MovAImm(Machine& m, uint8_t) {
  m.A() = m.Fetch();
}
void MovADirect(Machine& m, uint8_t) {
  m.A() = m.ReadDirect(m.Fetch());
}
void MovAIndirect(Machine& m, uint8_t op) {
  m.A() = m.Indirect(op);
}
void MovAReg(Machine& m, uint8_t op) {
  m.A() = m.R(op & 7);
}
void MovDirectA(Machine& m, uint8_t) {
  m.WriteDirect(m.Fetch(), m.A());
}
void MovIndirectA(Machine& m, uint8_t op) {
  m.Indirect(op) = m.A();
}
void MovRegA(Machine& m, uint8_t op) {
  m.R(op & 7) = m.A();
}

void MovDirectImm(Machine& m, uint8_t) {
  uint8_t a = m.Fetch();
  m.WriteDirect(a, m.Fetch());
}
void MovIndirectImm(Machine& m, uint8_t op) {
  m.Indirect(op) = m.Fetch();
}
void MovRegImm(Machine& m, uint8_t op) {
  m.R(op & 7) = m.Fetch();
}

// MOV direct,direct encodes the source first.
void MovDirectDirect(Machine& m, uint8_t) {
  uint8_t src = m.Fetch();
  uint8_t dst = m.Fetch();
  m.WriteDirect(dst, m.ReadDirect(src));
}
void MovDirectIndirect(Machine& m, uint8_t op) {
  m.WriteDirect(m.Fetch(), m.Indirect(op));
}
void MovDirectReg(Machine& m, uint8_t op) {
  m.WriteDirect(m.Fetch(), m.R(op & 7));
}
void MovIndirectDirect(Machine& m, uint8_t op) {
  uint8_t v = m.ReadDirect(m.Fetch());
  m.Indirect(op) = v;
}
void MovRegDirect(Machine& m, uint8_t op) {
  uint8_t v = m.ReadDirect(m.Fetch());
  m.R(op & 7) = v;
}

void MovDptrImm(Machine& m, uint8_t) {
  uint8_t high = m.Fetch();
  uint8_t low = m.Fetch();
  m.SetDptr(static_cast<uint16_t>(high << 8 | low));
}

// The PC has already moved past MOVC when it is used as the base.
void MovcPc(Machine& m, uint8_t) {
  m.A() = m.CodeAt(static_cast<uint16_t>(m.pc + m.A()));
}
void MovcDptr(Machine& m, uint8_t) {
  m.A() = m.CodeAt(static_cast<uint16_t>(m.Dptr() + m.A()));
}

// MOVX @Ri puts P2's latch on the high address byte.
static uint16_t RiAddress(Machine& m, uint8_t op) {
  return static_cast<uint16_t>(m.S(reg::P2) << 8 | m.R(op & 1));
}
void MovxReadDptr(Machine& m, uint8_t) {
  m.A() = m.ReadX(m.Dptr());
}
void MovxReadRi(Machine& m, uint8_t op) {
  m.A() = m.ReadX(RiAddress(m, op));
}
void MovxWriteDptr(Machine& m, uint8_t) {
  m.WriteX(m.Dptr(), m.A());
}
void MovxWriteRi(Machine& m, uint8_t op) {
  m.WriteX(RiAddress(m, op), m.A());
}

// PUSH increments SP first, so PUSH SP stores the incremented value.
void Push(Machine& m, uint8_t) {
  uint8_t a = m.Fetch();
  ++m.Sp();
  m.iram[m.Sp()] = m.ReadDirect(a);
}

// POP reads, then decrements SP, then stores: POP SP leaves the popped value.
void Pop(Machine& m, uint8_t) {
  uint8_t a = m.Fetch();
  uint8_t v = m.iram[m.Sp()];
  --m.Sp();
  m.WriteDirect(a, v);
}

void XchDirect(Machine& m, uint8_t) {
  uint8_t a = m.Fetch();
  uint8_t v = m.ReadDirectLatch(a);
  m.WriteDirect(a, m.A());
  m.A() = v;
}
void XchIndirect(Machine& m, uint8_t op) {
  uint8_t& cell = m.Indirect(op);
  uint8_t v = cell;
  cell = m.A();
  m.A() = v;
}
void XchReg(Machine& m, uint8_t op) {
  uint8_t& cell = m.R(op & 7);
  uint8_t v = cell;
  cell = m.A();
  m.A() = v;
}
void Xchd(Machine& m, uint8_t op) {
  uint8_t& cell = m.Indirect(op);
  uint8_t a = m.A();
  m.A() = static_cast<uint8_t>((a & 0xF0) | (cell & 0x0F));
  cell = static_cast<uint8_t>((cell & 0xF0) | (a & 0x0F));
}

} // namespace mcs51::ops
