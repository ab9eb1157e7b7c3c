// Boolean processor: the carry and the bit-addressable space.
#include "Ops.h"

namespace mcs51::ops {

void ClrC(Machine& m, uint8_t) {
  m.SetFlag(psw::CY, false);
}
void SetbC(Machine& m, uint8_t) {
  m.SetFlag(psw::CY, true);
}
void CplC(Machine& m, uint8_t) {
  m.SetFlag(psw::CY, !m.Cy());
}
void ClrBit(Machine& m, uint8_t) {
  m.WriteBit(m.Fetch(), false);
}
void SetbBit(Machine& m, uint8_t) {
  m.WriteBit(m.Fetch(), true);
}
void CplBit(Machine& m, uint8_t) {
  uint8_t bit = m.Fetch();
  // This is the latch read because the bit is written back. The carry-logic forms below use
  // ReadBit instead.
  m.WriteBit(bit, !m.ReadBitLatch(bit));
}
void AnlCBit(Machine& m, uint8_t) {
  // Reads the bit through ReadBit, not through the latch read used by CplBit.
  bool b = m.ReadBit(m.Fetch());
  m.SetFlag(psw::CY, m.Cy() && b);
}
void AnlCNotBit(Machine& m, uint8_t) {
  bool b = m.ReadBit(m.Fetch());
  m.SetFlag(psw::CY, m.Cy() && !b);
}
void OrlCBit(Machine& m, uint8_t) {
  bool b = m.ReadBit(m.Fetch());
  m.SetFlag(psw::CY, m.Cy() || b);
}
void OrlCNotBit(Machine& m, uint8_t) {
  bool b = m.ReadBit(m.Fetch());
  m.SetFlag(psw::CY, m.Cy() || !b);
}
void MovCBit(Machine& m, uint8_t) {
  bool b = m.ReadBit(m.Fetch());
  m.SetFlag(psw::CY, b);
}
void MovBitC(Machine& m, uint8_t) {
  // The bit address is fetched before the write.
  uint8_t bit = m.Fetch();
  m.WriteBit(bit, m.Cy());
}

} // namespace mcs51::ops
