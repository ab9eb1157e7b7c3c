// Decode table: opcode -> instruction function and machine cycles. What each
// opcode is comes from the instruction table (mcs51isa); here each
// instruction form is bound to the function that executes it.
#include <array>
#include <utility>

#include "Ops.h"
#include "mcs51isa/Opcodes.h"

namespace mcs51 {
namespace {

using namespace ops;
using M = mcs51isa::Mnemonic;
using O = mcs51isa::Operand;

// One instruction form: a mnemonic and its operands. It is matched against mcs51isa::Info by exact
// equality, so slots that `{}` leaves unfilled hold O{} and must equal whatever the instruction
// table puts in its unused operand slots.
struct Form {
  M mnemonic;
  std::array<O, 3> operands; // as in the instruction table
  OpFn fn;
};

// FormOf takes the first form that matches, so a duplicated form is never used and fails the
// static_assert below. Several forms share one function, for example the three CJNE #data forms.
// The shared function tells them apart from the opcode byte it receives.
constexpr Form kForms[] = {
    {M::Nop, {}, Nop},
    {M::Undefined, {}, Nop}, // 0xA5 is reserved: it runs as a one-byte no-op

    // program branching
    {M::Ajmp, {O::Addr11}, Ajmp},
    {M::Acall, {O::Addr11}, Acall},
    {M::Ljmp, {O::Addr16}, Ljmp},
    {M::Lcall, {O::Addr16}, Lcall},
    {M::Ret, {}, Ret},
    {M::Reti, {}, Reti},
    {M::Sjmp, {O::Rel}, Sjmp},
    {M::Jmp, {O::AtADptr}, JmpADptr},
    {M::Jz, {O::Rel}, Jz},
    {M::Jnz, {O::Rel}, Jnz},
    {M::Jc, {O::Rel}, Jc},
    {M::Jnc, {O::Rel}, Jnc},
    {M::Jb, {O::Bit, O::Rel}, Jb},
    {M::Jnb, {O::Bit, O::Rel}, Jnb},
    {M::Jbc, {O::Bit, O::Rel}, Jbc},
    {M::Cjne, {O::A, O::Direct, O::Rel}, CjneADirect},
    {M::Cjne, {O::A, O::Imm, O::Rel}, CjneImm},
    {M::Cjne, {O::AtRi, O::Imm, O::Rel}, CjneImm},
    {M::Cjne, {O::Rn, O::Imm, O::Rel}, CjneImm},
    {M::Djnz, {O::Direct, O::Rel}, DjnzDirect},
    {M::Djnz, {O::Rn, O::Rel}, DjnzReg},

    // arithmetic
    {M::Add, {O::A, O::Imm}, Add},
    {M::Add, {O::A, O::Direct}, Add},
    {M::Add, {O::A, O::AtRi}, Add},
    {M::Add, {O::A, O::Rn}, Add},
    {M::Addc, {O::A, O::Imm}, Addc},
    {M::Addc, {O::A, O::Direct}, Addc},
    {M::Addc, {O::A, O::AtRi}, Addc},
    {M::Addc, {O::A, O::Rn}, Addc},
    {M::Subb, {O::A, O::Imm}, Subb},
    {M::Subb, {O::A, O::Direct}, Subb},
    {M::Subb, {O::A, O::AtRi}, Subb},
    {M::Subb, {O::A, O::Rn}, Subb},
    {M::Inc, {O::A}, IncA},
    {M::Inc, {O::Direct}, IncDirect},
    {M::Inc, {O::AtRi}, IncIndirect},
    {M::Inc, {O::Rn}, IncReg},
    {M::Inc, {O::Dptr}, IncDptr},
    {M::Dec, {O::A}, DecA},
    {M::Dec, {O::Direct}, DecDirect},
    {M::Dec, {O::AtRi}, DecIndirect},
    {M::Dec, {O::Rn}, DecReg},
    {M::Mul, {O::AB}, Mul},
    {M::Div, {O::AB}, Div},
    {M::Da, {O::A}, Da},

    // logic: ORL, ANL, XRL share their functions
    {M::Orl, {O::A, O::Imm}, LogicAcc},
    {M::Orl, {O::A, O::Direct}, LogicAcc},
    {M::Orl, {O::A, O::AtRi}, LogicAcc},
    {M::Orl, {O::A, O::Rn}, LogicAcc},
    {M::Orl, {O::Direct, O::A}, LogicDirectA},
    {M::Orl, {O::Direct, O::Imm}, LogicDirectImm},
    {M::Anl, {O::A, O::Imm}, LogicAcc},
    {M::Anl, {O::A, O::Direct}, LogicAcc},
    {M::Anl, {O::A, O::AtRi}, LogicAcc},
    {M::Anl, {O::A, O::Rn}, LogicAcc},
    {M::Anl, {O::Direct, O::A}, LogicDirectA},
    {M::Anl, {O::Direct, O::Imm}, LogicDirectImm},
    {M::Xrl, {O::A, O::Imm}, LogicAcc},
    {M::Xrl, {O::A, O::Direct}, LogicAcc},
    {M::Xrl, {O::A, O::AtRi}, LogicAcc},
    {M::Xrl, {O::A, O::Rn}, LogicAcc},
    {M::Xrl, {O::Direct, O::A}, LogicDirectA},
    {M::Xrl, {O::Direct, O::Imm}, LogicDirectImm},
    {M::Clr, {O::A}, ClrA},
    {M::Cpl, {O::A}, CplA},
    {M::Rl, {O::A}, Rl},
    {M::Rlc, {O::A}, Rlc},
    {M::Rr, {O::A}, Rr},
    {M::Rrc, {O::A}, Rrc},
    {M::Swap, {O::A}, Swap},

    // data transfer
    {M::Mov, {O::A, O::Imm}, MovAImm},
    {M::Mov, {O::A, O::Direct}, MovADirect},
    {M::Mov, {O::A, O::AtRi}, MovAIndirect},
    {M::Mov, {O::A, O::Rn}, MovAReg},
    {M::Mov, {O::Direct, O::A}, MovDirectA},
    {M::Mov, {O::AtRi, O::A}, MovIndirectA},
    {M::Mov, {O::Rn, O::A}, MovRegA},
    {M::Mov, {O::Direct, O::Imm}, MovDirectImm},
    {M::Mov, {O::AtRi, O::Imm}, MovIndirectImm},
    {M::Mov, {O::Rn, O::Imm}, MovRegImm},
    {M::Mov, {O::Direct, O::Direct}, MovDirectDirect},
    {M::Mov, {O::Direct, O::AtRi}, MovDirectIndirect},
    {M::Mov, {O::Direct, O::Rn}, MovDirectReg},
    {M::Mov, {O::AtRi, O::Direct}, MovIndirectDirect},
    {M::Mov, {O::Rn, O::Direct}, MovRegDirect},
    {M::Mov, {O::Dptr, O::Imm16}, MovDptrImm},
    {M::Movc, {O::A, O::AtAPc}, MovcPc},
    {M::Movc, {O::A, O::AtADptr}, MovcDptr},
    {M::Movx, {O::A, O::AtDptr}, MovxReadDptr},
    {M::Movx, {O::A, O::AtRi}, MovxReadRi},
    {M::Movx, {O::AtDptr, O::A}, MovxWriteDptr},
    {M::Movx, {O::AtRi, O::A}, MovxWriteRi},
    {M::Push, {O::Direct}, ops::Push},
    {M::Pop, {O::Direct}, ops::Pop},
    {M::Xch, {O::A, O::Direct}, XchDirect},
    {M::Xch, {O::A, O::AtRi}, XchIndirect},
    {M::Xch, {O::A, O::Rn}, XchReg},
    {M::Xchd, {O::A, O::AtRi}, Xchd},

    // bits
    {M::Clr, {O::C}, ClrC},
    {M::Setb, {O::C}, SetbC},
    {M::Cpl, {O::C}, CplC},
    {M::Clr, {O::Bit}, ClrBit},
    {M::Setb, {O::Bit}, SetbBit},
    {M::Cpl, {O::Bit}, CplBit},
    {M::Anl, {O::C, O::Bit}, AnlCBit},
    {M::Anl, {O::C, O::NotBit}, AnlCNotBit},
    {M::Orl, {O::C, O::Bit}, OrlCBit},
    {M::Orl, {O::C, O::NotBit}, OrlCNotBit},
    {M::Mov, {O::C, O::Bit}, MovCBit},
    {M::Mov, {O::Bit, O::C}, MovBitC},
};

// Linear search over kForms for the opcode's mnemonic and operand list. It returns the form's
// index, or -1 when no form matches. Because it is constexpr, all 256 lookups run at compile time.
constexpr int FormOf(uint8_t op) {
  const auto& info = mcs51isa::Info(op);
  for (size_t i = 0; i < std::size(kForms); ++i)
    if (kForms[i].mnemonic == info.mnemonic && kForms[i].operands == info.operands)
      return static_cast<int>(i);
  return -1;
}

// Every opcode has a function, and every form is some opcode's: a form
// written wrong fails the build instead of leaving an opcode unbound.
constexpr bool FormsMatchTheOpcodes() {
  // One flag per form, set when some opcode resolves to that form.
  std::array<bool, std::size(kForms)> used{};
  for (int op = 0; op < 256; ++op) {
    int form = FormOf(static_cast<uint8_t>(op));
    // An opcode with no matching form would leave its function slot unbound.
    if (form < 0)
      return false;
    used[form] = true;
  }
  // A form that no opcode reached has operands written wrong or duplicates an earlier form.
  for (bool u : used)
    if (!u)
      return false;
  return true;
}
// This guarantees FormOf(I) >= 0 for every opcode, so Fns below never indexes kForms with -1.
static_assert(FormsMatchTheOpcodes(), "one form per instruction, and no form without one");

template <size_t... I> constexpr std::array<OpFn, 256> Fns(std::index_sequence<I...>) {
  return {kForms[FormOf(I)].fn...};
}
// Copies each opcode's machine-cycle count from the instruction table, indexed by opcode.
template <size_t... I> constexpr std::array<uint8_t, 256> Cycles(std::index_sequence<I...>) {
  return {mcs51isa::Info(I).cycles...};
}
template <size_t... I> constexpr std::array<uint8_t, 256> Parity(std::index_sequence<I...>) {
  return {static_cast<uint8_t>(__builtin_popcount(I) & 1)...};
}

} // namespace

// Constant-initialised, so the tables exist before any static constructor runs.
constinit const std::array<OpFn, 256> kOps = Fns(std::make_index_sequence<256>());
// Indexed by the opcode byte, like kOps.
constinit const std::array<uint8_t, 256> kCycles = Cycles(std::make_index_sequence<256>());
// Indexed by a byte value, not by an opcode.
constinit const std::array<uint8_t, 256> kParity = Parity(std::make_index_sequence<256>());

} // namespace mcs51
