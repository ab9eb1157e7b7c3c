// Logic: ANL, ORL, XRL, CLR A, CPL A and the rotates.
#include "Ops.h"

namespace mcs51::ops {
namespace {

// High nibble 4 ORL, 5 ANL, 6 XRL.
uint8_t Combine(uint8_t op, uint8_t x, uint8_t y) {
  // Called only with opcodes whose high nibble is 4, 5 or 6. For example, 0x52 (ANL direct,A) has
  // nibble 5 and selects AND. Nibble 6 and any other value fall to XOR.
  switch (op >> 4) {
  case 0x4:
    return x | y;
  case 0x5:
    return x & y;
  default:
    return x ^ y;
  }
}

} // namespace

void LogicAcc(Machine& m, uint8_t op) {
  uint8_t src = AccSource(m, op);
  m.A() = Combine(op, m.A(), src);
}

void LogicDirectA(Machine& m, uint8_t op) {
  uint8_t a = m.Fetch();
  // The direct operand is read through its latch because the result is written back to it.
  m.WriteDirect(a, Combine(op, m.ReadDirectLatch(a), m.A()));
}

void LogicDirectImm(Machine& m, uint8_t op) {
  uint8_t a = m.Fetch();
  // Encoded as the address byte first, then the immediate.
  uint8_t imm = m.Fetch();
  m.WriteDirect(a, Combine(op, m.ReadDirectLatch(a), imm));
}

void ClrA(Machine& m, uint8_t) {
  m.A() = 0;
}
void CplA(Machine& m, uint8_t) {
  m.A() = static_cast<uint8_t>(~m.A());
}

void Rl(Machine& m, uint8_t) {
  uint8_t a = m.A();
  m.A() = static_cast<uint8_t>(a << 1 | a >> 7);
}

void Rr(Machine& m, uint8_t) {
  uint8_t a = m.A();
  m.A() = static_cast<uint8_t>(a >> 1 | a << 7);
}

void Rlc(Machine& m, uint8_t) {
  uint8_t a = m.A();
  // The old carry is captured before SetFlag overwrites it with bit 7.
  bool carryIn = m.Cy();
  m.SetFlag(psw::CY, (a & 0x80) != 0);
  m.A() = static_cast<uint8_t>(a << 1 | (carryIn ? 1 : 0));
}

void Rrc(Machine& m, uint8_t) {
  uint8_t a = m.A();
  bool carryIn = m.Cy();
  m.SetFlag(psw::CY, (a & 0x01) != 0);
  m.A() = static_cast<uint8_t>(a >> 1 | (carryIn ? 0x80 : 0));
}

void Swap(Machine& m, uint8_t) {
  uint8_t a = m.A();
  // For example, 0x3C becomes 0xC3.
  m.A() = static_cast<uint8_t>(a << 4 | a >> 4);
}

} // namespace mcs51::ops
