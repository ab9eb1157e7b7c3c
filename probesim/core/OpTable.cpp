// Decode table: opcode -> instruction function and machine cycles.
#include <array>
#include <utility>

#include "Ops.h"

namespace mcs51 {
namespace {

using namespace ops;

struct Entry {
  OpFn fn;
  uint8_t cycles;
};

// Fills the eight Rn opcodes x8-xF (and the two @Ri opcodes x6-x7) of a row.
constexpr void Row(std::array<Entry, 256>& t, int base, OpFn indirect, OpFn reg, uint8_t cycles) {
  for (int i = 6; i < 8; ++i)
    t[base + i] = {indirect, cycles};
  for (int i = 8; i < 16; ++i)
    t[base + i] = {reg, cycles};
}

constexpr std::array<Entry, 256> Build() {
  std::array<Entry, 256> t{};
  for (auto& e : t)
    e = {Nop, 1}; // 0xA5 is reserved: it runs as a one-byte no-op

  for (int page = 0; page < 8; ++page) {
    t[page << 5 | 0x01] = {Ajmp, 2};
    t[page << 5 | 0x11] = {Acall, 2};
  }

  t[0x00] = {Nop, 1};
  t[0x02] = {Ljmp, 2};
  t[0x03] = {Rr, 1};
  t[0x04] = {IncA, 1};
  t[0x05] = {IncDirect, 1};
  Row(t, 0x00, IncIndirect, IncReg, 1);

  t[0x10] = {Jbc, 2};
  t[0x12] = {Lcall, 2};
  t[0x13] = {Rrc, 1};
  t[0x14] = {DecA, 1};
  t[0x15] = {DecDirect, 1};
  Row(t, 0x10, DecIndirect, DecReg, 1);

  t[0x20] = {Jb, 2};
  t[0x22] = {Ret, 2};
  t[0x23] = {Rl, 1};
  for (int i = 4; i < 16; ++i)
    t[0x20 + i] = {Add, 1};

  t[0x30] = {Jnb, 2};
  t[0x32] = {Reti, 2};
  t[0x33] = {Rlc, 1};
  for (int i = 4; i < 16; ++i)
    t[0x30 + i] = {Addc, 1};

  // ORL, ANL, XRL rows share one layout.
  for (int base = 0x40; base <= 0x60; base += 0x10) {
    t[base + 2] = {LogicDirectA, 1};
    t[base + 3] = {LogicDirectImm, 2};
    for (int i = 4; i < 16; ++i)
      t[base + i] = {LogicAcc, 1};
  }
  t[0x40] = {Jc, 2};
  t[0x50] = {Jnc, 2};
  t[0x60] = {Jz, 2};

  t[0x70] = {Jnz, 2};
  t[0x72] = {OrlCBit, 2};
  t[0x73] = {JmpADptr, 2};
  t[0x74] = {MovAImm, 1};
  t[0x75] = {MovDirectImm, 2};
  Row(t, 0x70, MovIndirectImm, MovRegImm, 1);

  t[0x80] = {Sjmp, 2};
  t[0x82] = {AnlCBit, 2};
  t[0x83] = {MovcPc, 2};
  t[0x84] = {Div, 4};
  t[0x85] = {MovDirectDirect, 2};
  Row(t, 0x80, MovDirectIndirect, MovDirectReg, 2);

  t[0x90] = {MovDptrImm, 2};
  t[0x92] = {MovBitC, 2};
  t[0x93] = {MovcDptr, 2};
  for (int i = 4; i < 16; ++i)
    t[0x90 + i] = {Subb, 1};

  t[0xA0] = {OrlCNotBit, 2};
  t[0xA2] = {MovCBit, 1};
  t[0xA3] = {IncDptr, 2};
  t[0xA4] = {Mul, 4};
  Row(t, 0xA0, MovIndirectDirect, MovRegDirect, 2);

  t[0xB0] = {AnlCNotBit, 2};
  t[0xB2] = {CplBit, 1};
  t[0xB3] = {CplC, 1};
  t[0xB4] = {CjneImm, 2};
  t[0xB5] = {CjneADirect, 2};
  Row(t, 0xB0, CjneImm, CjneImm, 2);

  t[0xC0] = {ops::Push, 2};
  t[0xC2] = {ClrBit, 1};
  t[0xC3] = {ClrC, 1};
  t[0xC4] = {Swap, 1};
  t[0xC5] = {XchDirect, 1};
  Row(t, 0xC0, XchIndirect, XchReg, 1);

  t[0xD0] = {ops::Pop, 2};
  t[0xD2] = {SetbBit, 1};
  t[0xD3] = {SetbC, 1};
  t[0xD4] = {Da, 1};
  t[0xD5] = {DjnzDirect, 2};
  Row(t, 0xD0, Xchd, DjnzReg, 1);
  for (int i = 8; i < 16; ++i)
    t[0xD0 + i].cycles = 2; // DJNZ Rn

  t[0xE0] = {MovxReadDptr, 2};
  t[0xE2] = {MovxReadRi, 2};
  t[0xE3] = {MovxReadRi, 2};
  t[0xE4] = {ClrA, 1};
  t[0xE5] = {MovADirect, 1};
  Row(t, 0xE0, MovAIndirect, MovAReg, 1);

  t[0xF0] = {MovxWriteDptr, 2};
  t[0xF2] = {MovxWriteRi, 2};
  t[0xF3] = {MovxWriteRi, 2};
  t[0xF4] = {CplA, 1};
  t[0xF5] = {MovDirectA, 1};
  Row(t, 0xF0, MovIndirectA, MovRegA, 1);
  return t;
}

constexpr std::array<Entry, 256> kTable = Build();

template <size_t... I> constexpr std::array<OpFn, 256> Fns(std::index_sequence<I...>) {
  return {kTable[I].fn...};
}
template <size_t... I> constexpr std::array<uint8_t, 256> Cycles(std::index_sequence<I...>) {
  return {kTable[I].cycles...};
}
template <size_t... I> constexpr std::array<uint8_t, 256> Parity(std::index_sequence<I...>) {
  return {static_cast<uint8_t>(__builtin_popcount(I) & 1)...};
}

} // namespace

// Constant-initialised, so the tables exist before any static constructor runs.
constinit const std::array<OpFn, 256> kOps = Fns(std::make_index_sequence<256>());
constinit const std::array<uint8_t, 256> kCycles = Cycles(std::make_index_sequence<256>());
constinit const std::array<uint8_t, 256> kParity = Parity(std::make_index_sequence<256>());

} // namespace mcs51
