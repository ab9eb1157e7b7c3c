/*
 * Builds values from debug-information symbols and registers, each tied to a place: memory in one
 * of the target's spaces, a list of registers, one bit, the PC, or bytes already collected.
 * FromSymbol turns a symbol's location at a frame into such a place, and Read fetches its bytes
 * according to the place's kind. Format, Member, Deref, Element and Children build on Read and on
 * At, which derives a member, element or slice by moving the place by an offset. Write mirrors
 * Read, merging a bit-field's new bits with the bits already stored. Free helpers map names to
 * registers and spaces to pointer kinds and tags, and build integer, float and pointer types.
 */
#include "cvalues/Value.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "debuginfo/ValueFormat.h"

namespace cvalues {

using debuginfo::AddressSpace;
using debuginfo::BaseKind;
using debuginfo::DeclaratorKind;
using debuginfo::TypeChain;

namespace {

// Uppercase hex with a 0x prefix, zero-padded to `digits`; Hex(0x3C, 4) gives "0x003C". A wider
// value is not cut, and even eight digits with the prefix and terminator fit in the 16 bytes.
std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

struct RegisterEntry {
  Reg reg;
  const char* name;
};
// The names RegisterNamed accepts, in lowercase and searched in order. A has two names, so
// RegisterName gives back the first one, "a".
constexpr RegisterEntry kRegisters[] = {
    {Reg::R0, "r0"}, {Reg::R1, "r1"},   {Reg::R2, "r2"},   {Reg::R3, "r3"}, {Reg::R4, "r4"},
    {Reg::R5, "r5"}, {Reg::R6, "r6"},   {Reg::R7, "r7"},   {Reg::A, "a"},   {Reg::A, "acc"},
    {Reg::B, "b"},   {Reg::Dpl, "dpl"}, {Reg::Dph, "dph"}, {Reg::Sp, "sp"}, {Reg::Psw, "psw"},
};

// Only a plain bit-field or sbit counts here, not a pointer to one or an array of them; Write uses
// this test to decide whether to merge bits.
bool IsBitType(const TypeChain& type) {
  return type.declarators.empty() &&
         (type.base.kind == BaseKind::Bitfield || type.base.kind == BaseKind::Sbit);
}

} // namespace

// Code and Xdata take 16-bit addresses and every other space 8-bit ones; Read uses this to refuse
// a read that runs past the end.
uint32_t SpaceSize(Space space) {
  return space == Space::Code || space == Space::Xdata ? 0x10000 : 0x100;
}

// The name is lowercased first, so "ACC", "Acc" and "a" all give Reg::A. The two-byte names dptr
// and pc are not in the table and are handled by RegisterValue.
std::optional<Reg> RegisterNamed(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& entry : kRegisters)
    if (lower == entry.name)
      return entry.reg;
  return std::nullopt;
}

// Gives "?" for a register that is not in the table, so error messages always have a name to show.
const char* RegisterName(Reg reg) {
  for (const auto& entry : kRegisters)
    if (entry.reg == reg)
      return entry.name;
  return "?";
}

// Set flags are named from bit 7 (CY) down to bit 0 (P). For example, 0x81 gives "0x81 (CY, P)",
// while 0 gives "0x00" with no parentheses.
std::string PswText(uint8_t psw) {
  static const char* const kFlags[8] = {"P", "F1", "OV", "RS0", "RS1", "F0", "AC", "CY"};
  std::string flags;
  for (int bit = 7; bit >= 0; --bit) {
    if ((psw >> bit) & 1)
      flags += (flags.empty() ? "" : ", ") + std::string(kFlags[bit]);
  }
  return Hex(psw, 2) + (flags.empty() ? "" : " (" + flags + ")");
}

// Single-byte registers come first, as an unsigned char shown in hex; unknown names give none.
std::optional<Value> RegisterValue(std::string_view name) {
  Value reg;
  reg.hex = true;
  reg.type = IntegerType(1, false);
  reg.place.kind = Place::Kind::Registers;
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (auto r = RegisterNamed(lower)) {
    reg.place.registers = {*r};
    return reg;
  }
  // Only the two-byte names remain at this point, so the type is widened before they are tried.
  reg.type = IntegerType(2, false);
  if (lower == "dptr") {
    // DPL is listed before DPH, so the low byte comes first, matching the little-endian byte order
    // used by Read and Format.
    reg.place.registers = {Reg::Dpl, Reg::Dph};
    return reg;
  }
  if (lower == "pc") {
    reg.place.kind = Place::Kind::Pc;
    return reg;
  }
  return std::nullopt;
}

// Any space not listed here, Data included, gets a data pointer.
DeclaratorKind PointerKindFor(Space space) {
  switch (space) {
  case Space::Code:
    return DeclaratorKind::CodePointer;
  case Space::Xdata:
    return DeclaratorKind::XdataPointer;
  case Space::Pdata:
    return DeclaratorKind::PdataPointer;
  case Space::Idata:
    return DeclaratorKind::IdataPointer;
  default:
    return DeclaratorKind::DataPointer;
  }
}

// The tag byte a generic pointer carries for each space: Data and Idata share 0x40, and Xdata or
// any unlisted space gets 0x00.
uint8_t GenericTag(Space space) {
  switch (space) {
  case Space::Code:
    return 0x80;
  case Space::Pdata:
    return 0x60;
  case Space::Data:
  case Space::Idata:
    return 0x40;
  default:
    return 0x00;
  }
}

// Maps debug-information spaces onto the ones Memory can read. Static code shares Code, and SFRs
// are read through Data. Bit spaces, registers and any other space give none, which FromSymbol and
// Deref report as not available.
std::optional<Space> SpaceOfTarget(AddressSpace space) {
  switch (space) {
  case AddressSpace::Code:
  case AddressSpace::CodeStatic:
    return Space::Code;
  case AddressSpace::Xdata:
    return Space::Xdata;
  case AddressSpace::Pdata:
    return Space::Pdata;
  case AddressSpace::Data:
  case AddressSpace::Sfr:
    return Space::Data;
  case AddressSpace::Idata:
    return Space::Idata;
  default:
    return std::nullopt;
  }
}

// The size picks the base kind: 1 gives char, 4 gives long, and any other size gives int, so
// IntegerType(2, false) is unsigned int.
TypeChain IntegerType(uint32_t size, bool isSigned) {
  TypeChain type;
  type.size = size;
  type.base.isSigned = isSigned;
  type.base.kind = size == 1 ? BaseKind::Char : size == 4 ? BaseKind::Long : BaseKind::Int;
  return type;
}

TypeChain FloatType() {
  TypeChain type;
  type.size = 4;
  type.base.kind = BaseKind::Float;
  type.base.isSigned = true;
  return type;
}

// The new declarator goes in front, which makes it the outermost level of the chain; the chain's
// size then becomes the pointer's own size for that kind.
TypeChain PointerTo(const TypeChain& target, DeclaratorKind kind) {
  TypeChain type = target;
  type.declarators.insert(type.declarators.begin(), debuginfo::Declarator{kind, 0, target.size});
  type.size = debuginfo::PointerSize(kind);
  return type;
}

// --- Values --------------------------------------------------------------------------------------

debuginfo::FormatContext Values::Context(const Value& value, size_t maxElements) const {
  return {&info_, value.module, maxElements};
}

std::optional<Value> Values::SavedRegisters(Value value, const std::vector<uint32_t>& addresses,
                                            std::string* error) {
  // A caller's register variable, where the unwinder found each byte: the
  // stack slots its registers were pushed to, in order, are memory that can
  // be written; bytes spread elsewhere (or left in A, B, DPL, DPH: 0x100 plus
  // the SFR) are shown as they are.
  bool slots = true;
  // The bytes must be consecutive and below 0x100: {0x08, 0x09} passes, while {0x08, 0x0A} and
  // anything from 0x100 up does not.
  for (size_t i = 0; i < addresses.size(); ++i)
    slots = slots && addresses[i] < 0x100 && addresses[i] == addresses[0] + i;
  if (slots) {
    value.place.kind = Place::Kind::Memory;
    value.place.space = Space::Idata;
    value.place.address = addresses[0];
    return value;
  }
  value.place.kind = Place::Kind::Computed;
  for (uint32_t address : addresses) {
    std::vector<uint8_t> byte;
    // Bit 0x100 marks an SFR, which is read through Data at the low byte: 0x1E0 reads Data 0xE0,
    // while 0x0A reads Idata 0x0A. The bytes are collected in the order the addresses are given.
    bool sfr = (address & 0x100) != 0;
    if (!memory_.Read(sfr ? Space::Data : Space::Idata, address & 0xFF, 1, &byte) ||
        byte.size() != 1) {
      *error = "cannot read the saved registers";
      return std::nullopt;
    }
    value.bytes.push_back(byte[0]);
  }
  return value;
}

// The symbol's module is copied onto the value, so a later Member or Children call looks up struct
// layouts in that module.
std::optional<Value> Values::FromSymbol(const debuginfo::Symbol& symbol,
                                        const debuginfo::FrameContext& frame,
                                        std::optional<uint8_t> framePointer, std::string* error) {
  using Kind = debuginfo::Location::Kind;
  debuginfo::Location loc = info_.LocationAt(symbol, frame);
  Value value;
  value.module = symbol.module;
  if (symbol.hasType) {
    value.type = symbol.type;
  } else {
    // An address record only: its bytes as they are.
    value.raw = true;
    // A size of zero is raised to 1, so an address-only record still reads at least one byte.
    value.rawSize = std::max<uint32_t>(symbol.listedSize, 1);
    value.type = IntegerType(1, false);
  }
  switch (loc.kind) {
  case Kind::NotAvailable:
    // SDCC records no live ranges: a caller's register variable may have
    // been changed by the functions it called.
    *error = !frame.innermost && symbol.space == AddressSpace::Register && !symbol.registers.empty()
                 ? "not available here: " + loc.reason
                 : loc.reason;
    return std::nullopt;
  case Kind::Registers:
    // If the unwinder recorded where the registers were saved, those saved bytes are used rather
    // than the live registers.
    if (!loc.registerAddresses.empty())
      return SavedRegisters(std::move(value), loc.registerAddresses, error);
    value.place.kind = Place::Kind::Registers;
    for (const auto& name : loc.registers) {
      auto reg = RegisterNamed(name);
      if (!reg) {
        *error = "kept in register " + name + ", which cannot be read";
        return std::nullopt;
      }
      value.place.registers.push_back(*reg);
    }
    return value;
  case Kind::Stack:
    if (!framePointer) {
      *error = "not available here: the frame's _bp is not set up or not known";
      return std::nullopt;
    }
    value.place.kind = Place::Kind::Memory;
    value.place.space = Space::Idata;
    // The frame pointer plus the offset, kept to 8 bits: with _bp at 0xFE and an offset of 4, the
    // result is 0x02.
    value.place.address = static_cast<uint32_t>(*framePointer + loc.stackOffset) & 0xFF;
    return value;
  case Kind::Memory:
    // Bit variables keep only their bit address; Read and Write find the byte that holds them.
    if (loc.space == AddressSpace::Bit || loc.space == AddressSpace::SfrBit) {
      value.place.kind = Place::Kind::Bit;
      value.place.address = loc.address;
      return value;
    }
    if (auto space = SpaceOfTarget(loc.space)) {
      value.place.kind = Place::Kind::Memory;
      value.place.space = *space;
      value.place.address = loc.address;
      // A single-byte SFR is shown in hex; wider ones, or variables in other spaces, use their
      // type's own format.
      value.hex = loc.space == AddressSpace::Sfr && value.type.size == 1;
      return value;
    }
    *error = std::string("not available: a variable in ") + debuginfo::SpaceName(loc.space);
    return std::nullopt;
  }
  *error = "not available";
  return std::nullopt;
}

// A raw value has no type to size it by: collected bytes count as they are, and others use
// rawSize. The PC is always 2 bytes. Read treats a zero size for a struct as a missing layout.
uint32_t Values::SizeOf(const Value& value) const {
  if (value.raw)
    return value.place.kind == Place::Kind::Computed ? static_cast<uint32_t>(value.bytes.size())
                                                     : value.rawSize;
  if (value.place.kind == Place::Kind::Pc)
    return 2;
  return debuginfo::SizeOf(value.type, Context(value));
}

bool Values::Read(const Value& value, std::vector<uint8_t>* out, std::string* error,
                  uint32_t limit) {
  // Every path starts from an empty `out`; `limit` caps how many bytes are read, whatever the
  // value's size.
  out->clear();
  uint32_t size = std::min(SizeOf(value), limit);
  const Place& place = value.place;
  switch (place.kind) {
  case Place::Kind::Computed:
    *out = value.bytes;
    if (out->size() > size)
      out->resize(size);
    return true;
  case Place::Kind::Memory:
    if (size == 0 && !value.type.IsArray() && value.type.base.kind == BaseKind::Struct) {
      *error = "no layout recorded for struct " + value.type.base.structTag;
      return false;
    }
    // For example, 4 bytes at Idata 0xFE would end at 0x102, past 0x100, so the read is refused
    // rather than run past the end.
    if (place.address + size > SpaceSize(place.space)) {
      *error = "beyond the end of " + std::string(1, static_cast<char>(place.space)) + ":";
      return false;
    }
    if (!memory_.Read(place.space, place.address, size, out)) {
      *error =
          "cannot read " + std::string(1, static_cast<char>(place.space)) + ":" +
          Hex(place.address, place.space == Space::Code || place.space == Space::Xdata ? 4 : 2);
      return false;
    }
    return true;
  case Place::Kind::Registers:
    // One byte per register, stopping once `size` is reached. If the value has fewer registers
    // than bytes, fewer bytes come back, without an error.
    for (Reg reg : place.registers) {
      if (out->size() >= size)
        break;
      auto b = memory_.ReadRegister(reg);
      if (!b) {
        *error = std::string("cannot read register ") + RegisterName(reg);
        return false;
      }
      out->push_back(*b);
    }
    return true;
  case Place::Kind::Bit: {
    // Below 0x80 bits live in bytes 0x20 upward, eight to a byte, so bit 0x13 is bit 3 of byte
    // 0x22. From 0x80 the bit address with its low three bits cleared is the byte, so 0xD7 is bit
    // 7 of 0xD0.
    uint32_t byte = place.address < 0x80 ? 0x20 + place.address / 8 : place.address & 0xF8;
    std::vector<uint8_t> b;
    if (!memory_.Read(Space::Data, byte, 1, &b) || b.empty()) {
      *error = "cannot read the bit";
      return false;
    }
    out->push_back(static_cast<uint8_t>((b[0] >> (place.address & 7)) & 1));
    return true;
  }
  case Place::Kind::Pc: {
    auto pc = memory_.ReadPc();
    if (!pc) {
      *error = "cannot read the PC";
      return false;
    }
    *out = {static_cast<uint8_t>(*pc & 0xFF), static_cast<uint8_t>(*pc >> 8)};
    return true;
  }
  }
  return false;
}

std::string Values::TypeName(const Value& value) const {
  if (value.raw)
    return "";
  return debuginfo::TypeName(value.type);
}

// Errors come back as "<...>" text instead of failing, so a watch list can always show a line.
std::string Values::Format(const Value& value) {
  uint32_t limit = 0xFFFFFFFF;
  const size_t maxElements = 64;
  // For example, 100 two-byte ints read 128 bytes, not 200. The multiplication is done in 64 bits
  // and capped at the 32-bit limit.
  if (value.type.IsArray()) {
    // A long array's summary needs its first elements only.
    TypeChain element = value.type.Inner();
    uint32_t elementSize = debuginfo::SizeOf(element, Context(value));
    if (elementSize != 0)
      limit = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{elementSize} * maxElements, limit));
  }
  std::vector<uint8_t> bytes;
  std::string error;
  if (!Read(value, &bytes, &error, limit))
    return "<" + error + ">";
  if (value.raw)
    return debuginfo::FormatBytes(bytes);
  // PSW is spelled out only when the value is exactly that one register.
  if (value.place.kind == Place::Kind::Registers && value.place.registers.size() == 1 &&
      value.place.registers[0] == Reg::Psw && bytes.size() == 1)
    return PswText(bytes[0]);
  // The bytes are assembled little-endian, two digits per byte: {0x34, 0x12} gives "0x1234".
  if (value.hex && value.type.declarators.empty() && bytes.size() <= 4) {
    uint32_t v = 0;
    for (size_t i = bytes.size(); i-- > 0;)
      v = v << 8 | bytes[i];
    return Hex(v, static_cast<int>(bytes.size() * 2));
  }
  return debuginfo::FormatValue(value.type, bytes, Context(value, maxElements));
}

// Arrays and plain structs expand, and so do pointers unless they point at a function or at plain
// void. A pointer to a void pointer still expands, because its target has a declarator.
bool Values::Expandable(const Value& value) const {
  const TypeChain& type = value.type;
  if (value.raw)
    return false;
  if (type.IsArray())
    return true;
  if (type.IsPointer()) {
    TypeChain target = type.Inner();
    return !target.IsFunction() &&
           !(target.declarators.empty() && target.base.kind == BaseKind::Void);
  }
  return type.declarators.empty() && type.base.kind == BaseKind::Struct;
}

// Builds a sub-value at `offset` with `type`. Only the type, module and place come from `base`;
// hex, raw and firstIndex are not copied. Memory and bit places just add the offset to the
// address, with no wrap.
Value Values::At(const Value& base, uint32_t offset, TypeChain type) const {
  Value v;
  v.type = std::move(type);
  v.module = base.module;
  v.place = base.place;
  // The bytes are clipped to what `base` holds, so an offset at or past its end leaves the
  // sub-value with no bytes.
  if (base.place.kind == Place::Kind::Computed) {
    uint32_t size = debuginfo::SizeOf(v.type, Context(v));
    if (offset < base.bytes.size())
      v.bytes.assign(base.bytes.begin() + offset,
                     base.bytes.begin() + std::min<size_t>(base.bytes.size(), offset + size));
  } else if (base.place.kind == Place::Kind::Registers) {
    // Registers hold one byte each, so an offset of 1 on {r6, r7} leaves {r7}.
    v.place.registers.clear();
    for (size_t i = offset; i < base.place.registers.size(); ++i)
      v.place.registers.push_back(base.place.registers[i]);
  } else {
    v.place.address += offset;
  }
  return v;
}

std::optional<Value> Values::StructOf(const Value& value, const debuginfo::StructType** type,
                                      std::string* error) {
  if (!value.type.declarators.empty() || value.type.base.kind != BaseKind::Struct) {
    *error = "not a structure or union";
    return std::nullopt;
  }
  *type = info_.StructNamed(value.type.base.structTag, value.module);
  if (*type == nullptr) {
    *error = "no layout recorded for struct " + value.type.base.structTag;
    return std::nullopt;
  }
  return value;
}

std::optional<Value> Values::Member(const Value& value, std::string_view name, std::string* error) {
  const debuginfo::StructType* type = nullptr;
  if (!StructOf(value, &type, error))
    return std::nullopt;
  // The first member with that name wins; union members all sit at their recorded offsets, usually
  // 0.
  for (const auto& member : type->members) {
    if (member.name == name)
      return At(value, member.offset, member.type);
  }
  *error = std::string(type->isUnion ? "union " : "struct ") + type->tag + " has no member '" +
           std::string(name) + "'";
  return std::nullopt;
}

std::optional<debuginfo::PointerTarget> Values::PointsAt(const Value& pointer, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!Read(pointer, &bytes, error))
    return std::nullopt;
  // How the bytes are decoded depends on the pointer's type. When decoding fails on three or more
  // bytes, the third byte is reported as a generic pointer's tag.
  auto target = debuginfo::DecodePointer(pointer.type, bytes);
  if (!target) {
    *error = bytes.size() >= 3 ? "a generic pointer with an unknown tag " + Hex(bytes[2], 2)
                               : "not a pointer";
    return std::nullopt;
  }
  return target;
}

// The checks run before any read, so a void or function pointer fails without touching memory. A
// result always lives in memory in the mapped space, and it keeps the pointer's module.
std::optional<Value> Values::Deref(const Value& pointer, std::string* error) {
  if (!pointer.type.IsPointer()) {
    *error = "not a pointer";
    return std::nullopt;
  }
  TypeChain targetType = pointer.type.Inner();
  if (targetType.declarators.empty() && targetType.base.kind == BaseKind::Void) {
    *error = "cannot dereference a void pointer";
    return std::nullopt;
  }
  if (targetType.IsFunction()) {
    *error = "cannot dereference a function pointer";
    return std::nullopt;
  }
  auto target = PointsAt(pointer, error);
  if (!target)
    return std::nullopt;
  auto space = SpaceOfTarget(target->space);
  if (!space) {
    *error = "a pointer to an unknown space";
    return std::nullopt;
  }
  Value v;
  v.type = targetType;
  v.module = pointer.module;
  v.place.kind = Place::Kind::Memory;
  v.place.space = *space;
  v.place.address = target->address;
  return v;
}

std::optional<Value> Values::Element(const Value& value, int64_t index, std::string* error) {
  if (value.type.IsPointer()) {
    auto target = Deref(value, error);
    if (!target)
      return std::nullopt;
    // Index 0 needs no element size, so even a pointer to a struct without a layout can be
    // dereferenced this way.
    if (index == 0)
      return target;
    uint32_t size = SizeOf(*target);
    if (size == 0 || target->place.kind != Place::Kind::Memory) {
      *error = "cannot index a pointer to a value of unknown size";
      return std::nullopt;
    }
    // The index is scaled through unsigned 64-bit math, and the address is then cut to 16 bits, or
    // to 8 bits outside Code and Xdata. For example, an Idata pointer at 0xF0 to 2-byte ints with
    // index 10 gives 0x104, which becomes 0x04; index -1 from 0x10 gives 0x0E.
    target->place.address = static_cast<uint32_t>(
        (target->place.address + static_cast<uint64_t>(index) * size) & 0xFFFF);
    if (target->place.space != Space::Code && target->place.space != Space::Xdata)
      target->place.address &= 0xFF;
    return target;
  }
  if (!value.type.IsArray()) {
    *error = "not an array or a pointer";
    return std::nullopt;
  }
  TypeChain element = value.type.Inner();
  uint32_t size = debuginfo::SizeOf(element, Context(value));
  // Indexes are relative to firstIndex, so a group slice can take the array's own numbers: in a
  // group with firstIndex 16, index 20 is element 4 of the slice.
  int64_t local = index - value.firstIndex;
  if (index < 0 || local < 0 || local >= value.type.declarators.front().length) {
    *error = "index " + std::to_string(index) + " is outside the array";
    return std::nullopt;
  }
  return At(value, static_cast<uint32_t>(local) * size, element);
}

// Each child carries a display name, the expression that would evaluate to it, and its value or an
// error. Failures stay with the child that failed rather than ending the list.
std::vector<Values::Child> Values::Children(const Value& value, const std::string& expression) {
  std::vector<Child> children;
  // "*p" needs no parentheses for a name; "*(p + 1)" does.
  auto simple = [](const std::string& e) {
    return std::all_of(e.begin(), e.end(), [](unsigned char c) {
      return std::isalnum(c) || c == '_' || c == '.' || c == '[' || c == ']' || c == '>' ||
             c == '-';
    });
  };
  const std::string wrapped = simple(expression) ? expression : "(" + expression + ")";
  if (value.type.IsArray()) {
    const uint32_t length = value.type.declarators.front().length;
    if (length > kGroupSize) {
      // Groups of elements; each group is a slice of the array.
      TypeChain element = value.type.Inner();
      uint32_t size = debuginfo::SizeOf(element, Context(value));
      // Groups have no expression of their own; because firstIndex is set, their children show and
      // evaluate using the whole array's indexes. With a group size of 10, 25 elements would give
      // [0..9], [10..19] and [20..24].
      for (uint32_t first = 0; first < length; first += kGroupSize) {
        uint32_t count = std::min(kGroupSize, length - first);
        TypeChain slice = value.type;
        slice.declarators.front().length = count;
        slice.size = size * count;
        Value group = At(value, first * size, slice);
        group.firstIndex = first;
        children.push_back(
            {"[" + std::to_string(first) + ".." + std::to_string(first + count - 1) + "]", "",
             group, ""});
      }
      return children;
    }
    for (uint32_t i = 0; i < length; ++i) {
      uint32_t index = value.firstIndex + i;
      Child child{"[" + std::to_string(index) + "]", wrapped + "[" + std::to_string(index) + "]",
                  std::nullopt, ""};
      child.value = Element(value, index, &child.error);
      children.push_back(std::move(child));
    }
    return children;
  }
  if (value.type.IsPointer()) {
    Child child{"*" + wrapped, "*" + wrapped, std::nullopt, ""};
    child.value = Deref(value, &child.error);
    // If the struct has no recorded layout, the code falls through to a single "*p" child.
    if (child.value && child.value->type.declarators.empty() &&
        child.value->type.base.kind == BaseKind::Struct) {
      // A pointer to a structure opens on the structure's members.
      const debuginfo::StructType* type = nullptr;
      std::string error;
      if (StructOf(*child.value, &type, &error)) {
        for (const auto& member : type->members)
          children.push_back({member.name, wrapped + "->" + member.name,
                              At(*child.value, member.offset, member.type), ""});
        return children;
      }
    }
    children.push_back(std::move(child));
    return children;
  }
  const debuginfo::StructType* type = nullptr;
  std::string error;
  // A value that is not a struct, or has no layout, gets no children and no error.
  if (StructOf(value, &type, &error)) {
    for (const auto& member : type->members)
      children.push_back(
          {member.name, wrapped + "." + member.name, At(value, member.offset, member.type), ""});
  }
  return children;
}

bool Values::Write(const Value& target, std::vector<uint8_t> bytes, std::string* error) {
  const Place& place = target.place;
  // An sbit, or a bit-field whose place is a bit, skips the merge and is written by the Bit case.
  if (IsBitType(target.type) && place.kind != Place::Kind::Bit &&
      target.type.base.kind == BaseKind::Bitfield) {
    // A bit-field shares its bytes: the other bits stay as they are.
    std::vector<uint8_t> old;
    if (!Read(target, &old, error))
      return false;
    const auto& base = target.type.base;
    uint64_t word = 0, value = 0;
    for (size_t i = old.size(); i-- > 0;)
      word = word << 8 | old[i];
    for (size_t i = std::min<size_t>(bytes.size(), 8); i-- > 0;)
      value = value << 8 | bytes[i];
    // Suppose bitWidth is 2 and bitOffset is 3. The mask is then 0x18, and writing 1 over an old
    // byte of 0xFF gives (0xFF & ~0x18) | 0x08, which is 0xEF. Bits of the new value beyond the
    // width are dropped by the mask.
    const uint64_t mask =
        ((base.bitWidth >= 64 ? ~uint64_t{0} : (uint64_t{1} << base.bitWidth) - 1))
        << base.bitOffset;
    word = (word & ~mask) | ((value << base.bitOffset) & mask);
    bytes.assign(old.size(), 0);
    for (size_t i = 0; i < old.size(); ++i)
      bytes[i] = static_cast<uint8_t>(word >> (8 * i));
  }
  switch (place.kind) {
  case Place::Kind::Computed:
    *error = "not something that can be assigned: a computed value";
    return false;
  case Place::Kind::Memory:
    if (place.space == Space::Code) {
      *error = "code memory is not writable in debug mode";
      return false;
    }
    return memory_.Write(place.space, place.address, bytes, error);
  case Place::Kind::Registers:
    // One byte per register, and extra bytes are ignored. Writing stops at the first failure, and
    // registers written before it keep their new bytes.
    for (size_t i = 0; i < place.registers.size() && i < bytes.size(); ++i) {
      if (!memory_.WriteRegister(place.registers[i], bytes[i], error))
        return false;
    }
    return true;
  case Place::Kind::Bit: {
    uint32_t byte = place.address < 0x80 ? 0x20 + place.address / 8 : place.address & 0xF8;
    std::vector<uint8_t> b;
    if (!memory_.Read(Space::Data, byte, 1, &b) || b.empty()) {
      *error = "cannot read the bit's byte";
      return false;
    }
    // Only the low bit of the first byte counts, and empty `bytes` clears the bit. The whole
    // containing byte is read, changed and written back.
    const uint8_t mask = static_cast<uint8_t>(1u << (place.address & 7));
    b[0] = static_cast<uint8_t>(!bytes.empty() && (bytes[0] & 1) ? b[0] | mask : b[0] & ~mask);
    return memory_.Write(Space::Data, byte, b, error);
  }
  case Place::Kind::Pc:
    return memory_.WritePc(
        static_cast<uint16_t>(bytes.size() >= 2 ? bytes[0] | bytes[1] << 8 : bytes.at(0)), error);
  }
  return false;
}

} // namespace cvalues
