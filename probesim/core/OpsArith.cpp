// Arithmetic: ADD, ADDC, SUBB, INC, DEC, MUL, DIV, DA.
#include "Ops.h"

namespace mcs51::ops {
namespace {

// CY is the carry out of the 9-bit sum and AC the carry out of bit 3. OV is set when the carry out
// of bit 6 differs from the carry out of bit 7. For example, 0x7F + 0x01 gives 0x80, c6 set and cy
// clear, so OV is set.
void AddWithCarry(Machine& m, uint8_t src, unsigned carryIn) {
  unsigned a = m.A();
  unsigned sum = a + src + carryIn;
  bool cy = sum > 0xFF;
  bool ac = ((a & 0x0F) + (src & 0x0F) + carryIn) > 0x0F;
  bool c6 = ((a & 0x7F) + (src & 0x7F) + carryIn) > 0x7F;
  m.SetFlag(psw::CY, cy);
  m.SetFlag(psw::AC, ac);
  m.SetFlag(psw::OV, cy != c6);
  m.A() = static_cast<uint8_t>(sum);
}

} // namespace

void Add(Machine& m, uint8_t op) {
  AddWithCarry(m, AccSource(m, op), 0);
}
void Addc(Machine& m, uint8_t op) {
  uint8_t src = AccSource(m, op);
  AddWithCarry(m, src, m.Cy() ? 1 : 0);
}

// The flags are computed on unsigned values before A is truncated. For example, 0x80 - 0x01 gives
// 0x7F: a^src = 0x81 and a^diff = 0xFF, so bit 7 survives and OV is set because the sign flipped.
void Subb(Machine& m, uint8_t op) {
  uint8_t src = AccSource(m, op);
  unsigned borrowIn = m.Cy() ? 1 : 0;
  unsigned a = m.A();
  // Wraps modulo 2^32 when a borrow occurs; only the low byte is stored.
  unsigned diff = a - src - borrowIn;
  m.SetFlag(psw::CY, a < src + borrowIn);
  m.SetFlag(psw::AC, (a & 0x0F) < (src & 0x0F) + borrowIn);
  m.SetFlag(psw::OV, ((a ^ src) & (a ^ diff) & 0x80) != 0);
  m.A() = static_cast<uint8_t>(diff);
}

void IncA(Machine& m, uint8_t) {
  ++m.A();
}
void IncDirect(Machine& m, uint8_t) {
  uint8_t a = m.Fetch();
  // The value is read through the latch because it is written back.
  m.WriteDirect(a, static_cast<uint8_t>(m.ReadDirectLatch(a) + 1));
}
void IncIndirect(Machine& m, uint8_t op) {
  ++m.Indirect(op);
}
void IncReg(Machine& m, uint8_t op) {
  ++m.R(op & 7);
}
void DecA(Machine& m, uint8_t) {
  --m.A();
}
void DecDirect(Machine& m, uint8_t) {
  uint8_t a = m.Fetch();
  m.WriteDirect(a, static_cast<uint8_t>(m.ReadDirectLatch(a) - 1));
}
void DecIndirect(Machine& m, uint8_t op) {
  --m.Indirect(op);
}
void DecReg(Machine& m, uint8_t op) {
  --m.R(op & 7);
}
void IncDptr(Machine& m, uint8_t) {
  m.SetDptr(static_cast<uint16_t>(m.Dptr() + 1));
}

void Mul(Machine& m, uint8_t) {
  // The product is at most 0xFE01. For example, 0x10 * 0x10 = 0x100 gives A = 0x00, B = 0x01 and
  // sets OV.
  unsigned product = static_cast<unsigned>(m.A()) * m.S(reg::B);
  m.A() = static_cast<uint8_t>(product);
  m.S(reg::B) = static_cast<uint8_t>(product >> 8);
  m.SetFlag(psw::CY, false);
  m.SetFlag(psw::OV, product > 0xFF);
}

// Division by zero sets OV and leaves A and B as they were.
void Div(Machine& m, uint8_t) {
  uint8_t divisor = m.S(reg::B);
  m.SetFlag(psw::CY, false);
  if (divisor == 0) {
    m.SetFlag(psw::OV, true);
    return;
  }
  uint8_t a = m.A();
  m.A() = static_cast<uint8_t>(a / divisor);
  m.S(reg::B) = static_cast<uint8_t>(a % divisor);
  m.SetFlag(psw::OV, false);
}

// Decimal adjust: each step may set CY but never clears it.
void Da(Machine& m, uint8_t) {
  // For example, A = 0x9A with AC clear: the low nibble is over 9, giving 0xA0, and the high
  // nibble is then over 9, giving 0x100. That sets CY and leaves A = 0x00.
  unsigned a = m.A();
  if ((a & 0x0F) > 9 || (m.Psw() & psw::AC)) {
    a += 0x06;
    if (a > 0xFF)
      m.SetFlag(psw::CY, true);
    a &= 0xFF;
  }
  // Tests the carry after the first step, so a carry set by the low adjust also forces +0x60.
  if ((a & 0xF0) > 0x90 || m.Cy()) {
    a += 0x60;
    if (a > 0xFF)
      m.SetFlag(psw::CY, true);
    a &= 0xFF;
  }
  m.A() = static_cast<uint8_t>(a);
}

} // namespace mcs51::ops
