#pragma once
// One instruction decoded from code bytes at a 16-bit address, for a
// debugger: its length, its text, how control leaves it and where to.
//
// Text: Intel / SDCC assembler syntax, upper-case mnemonic and register
// names, one space after the mnemonic, operands separated by a comma and no
// blank, numbers in lower-case hexadecimal with 0x: two digits for a byte
// (direct address, #data), four for #data16 and every code address. Relative
// and 11-bit targets are shown resolved. A bit is written byte.bit
// (bit 0x01 is 0x20.1, bit 0xE7 is 0xe0.7). SFRs are not named. The
// reserved opcode 0xA5 is written `DB 0xa5`. Examples: `LCALL 0x0123`,
// `MOV A,#0x12`, `SJMP 0x0042`, `JB 0x20.1,0x0050`, `MOV 0x30,R7`,
// `CJNE @R1,#0x05,0x0010`, `ANL C,/0xd0.7`.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "mcs51isa/Opcodes.h"

namespace mcs51isa {

struct Instruction {
  uint16_t address = 0;
  uint8_t opcode = 0;
  uint8_t length = 1;
  Mnemonic mnemonic = Mnemonic::Undefined;
  Flow flow = Flow::Plain;
  std::array<Operand, 3> operands{}; // kinds, in assembler order
  // Per operand: the register number (Rn, @Ri), the byte (direct, #data,
  // bit address), #data16, or the resolved code address (rel, addr11,
  // addr16); 0 for the others.
  std::array<uint16_t, 3> values{};
  // The address after the instruction (where a call returns, where a branch
  // not taken goes), modulo 64 KiB.
  uint16_t next = 0;
  // Where a jump, branch or call goes; none for returns, JMP @A+DPTR and
  // instructions that do not branch.
  std::optional<uint16_t> target;
  std::string text;
};

// Decodes the instruction whose first byte is bytes[0], located at address.
// Relative targets wrap at 64 KiB; AJMP/ACALL stay in the 2 KiB page of the
// next instruction. Empty when bytes hold fewer than the instruction's
// length (Length(bytes[0]) says how many are needed).
std::optional<Instruction> Decode(std::span<const uint8_t> bytes, uint16_t address);

// Upper-case assembler name ("MOV"; "DB" for the reserved opcode).
std::string_view Name(Mnemonic m);

} // namespace mcs51isa
