/*
 * Turns code bytes into an Instruction and its assembler text. Decode looks up the opcode in the
 * opcode table, checks that enough bytes are present, copies the mnemonic, flow and operand kinds,
 * reads each operand's value from the bytes in encoding order, then formats the text with
 * AppendOperand. Name maps a Mnemonic to its text by enum index.
 */
#include "mcs51isa/Decode.h"

#include <cstdio>

namespace mcs51isa {
namespace {

// Entries follow the Mnemonic enum's order; the static_assert checks only the count.
constexpr std::array<std::string_view, 45> kNames = {
    "DB",   "ACALL", "ADD",  "ADDC", "AJMP", "ANL",  "CJNE", "CLR",  "CPL", "DA",   "DEC",   "DIV",
    "DJNZ", "INC",   "JB",   "JBC",  "JC",   "JMP",  "JNB",  "JNC",  "JNZ", "JZ",   "LCALL", "LJMP",
    "MOV",  "MOVC",  "MOVX", "MUL",  "NOP",  "ORL",  "POP",  "PUSH", "RET", "RETI", "RL",    "RLC",
    "RR",   "RRC",   "SETB", "SJMP", "SUBB", "SWAP", "XCH",  "XCHD", "XRL",
};
static_assert(kNames.size() == static_cast<size_t>(Mnemonic::Xrl) + 1, "a name for every mnemonic");

void AppendHex(std::string& out, unsigned value, int digits) {
  char buffer[8];
  // Pads to the given digits in lower-case hex, so 5 with 2 digits gives "0x05".
  std::snprintf(buffer, sizeof buffer, "0x%0*x", digits, value);
  out += buffer;
}

void AppendBit(std::string& out, unsigned bit) {
  // Bits below 0x80 live in RAM bytes 0x20 to 0x2F, one byte per eight bits, so 0x0F is 0x21.7.
  // Higher bits belong to the SFR whose address is the bit address with its low three bits
  // cleared, so 0x92 is 0x90.2.
  AppendHex(out, bit < 0x80 ? 0x20 + (bit >> 3) : (bit & 0xF8), 2);
  out += '.';
  out += static_cast<char>('0' + (bit & 7));
}

void AppendOperand(std::string& out, Operand kind, uint16_t value) {
  switch (kind) {
  case Operand::None:
    break;
  case Operand::A:
    out += "A";
    break;
  case Operand::AB:
    out += "AB";
    break;
  case Operand::C:
    out += "C";
    break;
  case Operand::Dptr:
    out += "DPTR";
    break;
  case Operand::Rn:
    out += 'R';
    out += static_cast<char>('0' + value);
    break;
  case Operand::AtRi:
    out += "@R";
    out += static_cast<char>('0' + value);
    break;
  case Operand::AtDptr:
    out += "@DPTR";
    break;
  case Operand::AtADptr:
    out += "@A+DPTR";
    break;
  case Operand::AtAPc:
    out += "@A+PC";
    break;
  case Operand::Direct:
    AppendHex(out, value, 2);
    break;
  case Operand::Imm:
    out += '#';
    AppendHex(out, value, 2);
    break;
  case Operand::Imm16:
    out += '#';
    AppendHex(out, value, 4);
    break;
  case Operand::Bit:
    AppendBit(out, value);
    break;
  case Operand::NotBit:
    out += '/';
    AppendBit(out, value);
    break;
  case Operand::Rel:
  case Operand::Addr11:
  case Operand::Addr16:
    AppendHex(out, value, 4);
    break;
  }
}

} // namespace

std::string_view Name(Mnemonic m) {
  auto i = static_cast<size_t>(m);
  return i < kNames.size() ? kNames[i] : "?";
}

std::optional<Instruction> Decode(std::span<const uint8_t> bytes, uint16_t address) {
  if (bytes.empty())
    return std::nullopt;
  uint8_t op = bytes[0];
  const OpcodeInfo& info = Info(op);
  uint8_t length = info.Length();
  if (bytes.size() < length)
    return std::nullopt;

  Instruction in;
  in.address = address;
  in.opcode = op;
  in.length = length;
  in.mnemonic = info.mnemonic;
  in.flow = info.flow;
  in.operands = info.operands;
  in.next = static_cast<uint16_t>(address + length);

  // Operand bytes in encoding order: assembler order, or its reverse for
  // MOV direct,direct.
  std::array<int, 3> order = {0, 1, 2};
  if (info.sourceFirst)
    order = {1, 0, 2};
  size_t at = 1;
  for (int i : order) {
    Operand kind = info.operands[i];
    uint16_t& value = in.values[i];
    switch (kind) {
    case Operand::Rn:
      value = op & 7;
      break;
    case Operand::AtRi:
      value = op & 1;
      break;
    case Operand::Rel:
      // The offset is signed and taken from next. SJMP at 0x0040 with 0xFE gives 0x0042 - 2 =
      // 0x0040.
      value = static_cast<uint16_t>(in.next + static_cast<int8_t>(bytes[at]));
      break;
    case Operand::Addr11:
      // Keeps next's top five bits, takes address bits 8-10 from the opcode's top three bits, and
      // the low byte from the operand. 0x61 at 0x0800 with 0x10 gives 0x0800 | 0x0300 | 0x10 =
      // 0x0B10.
      value = static_cast<uint16_t>((in.next & 0xF800) | (op >> 5) << 8 | bytes[at]);
      break;
    case Operand::Imm16:
    case Operand::Addr16:
      value = static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
      break;
    default:
      // Other one-byte kinds copy the byte; kinds without bytes keep 0.
      if (OperandBytes(kind) == 1)
        value = bytes[at];
      break;
    }
    at += OperandBytes(kind);
    if (kind == Operand::Rel || kind == Operand::Addr11 || kind == Operand::Addr16)
      in.target = value;
  }

  in.text = Name(in.mnemonic);
  // The reserved opcode has no operands, so its text is "DB " plus the opcode in hex.
  if (in.mnemonic == Mnemonic::Undefined) {
    in.text += ' ';
    AppendHex(in.text, op, 2);
  }
  // Stops at the first None. The first operand follows a space and the later ones a comma.
  for (int i = 0; i < 3 && info.operands[i] != Operand::None; ++i) {
    in.text += i == 0 ? ' ' : ',';
    AppendOperand(in.text, info.operands[i], in.values[i]);
  }
  return in;
}

} // namespace mcs51isa
