/*
 * Turns raw memory bytes into display text for a value of a given type chain, and decodes pointer
 * values into an address space and address. FormatValue enters the recursive Format, which
 * dispatches on the outermost declarator and then on the base kind. For aggregates, FormatArray
 * and FormatStruct call back into Format for each element or member with the depth raised by one,
 * and a depth past 16 prints {...}. Struct layouts and function names come from context.info when
 * it is set; without it, structs print as raw bytes. Multi-byte values are read little-endian.
 */
#include "debuginfo/ValueFormat.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace debuginfo {

namespace {

constexpr const char* kUnreadable = "<unreadable>";

uint64_t LittleEndian(std::span<const uint8_t> bytes, size_t count) {
  uint64_t value = 0;
  // bytes[0] is the least significant byte, so {0x34, 0x12} gives 0x1234. The caller must supply
  // at least count bytes.
  for (size_t i = count; i-- > 0;)
    value = (value << 8) | bytes[i];
  return value;
}

int64_t SignExtend(uint64_t value, unsigned bits) {
  if (bits == 0 || bits >= 64)
    return static_cast<int64_t>(value);
  const uint64_t sign = uint64_t{1} << (bits - 1);
  value &= (sign << 1) - 1;
  // Masks to the low bits, then flips and subtracts the sign bit. For example, 0xFF with 8 bits
  // gives (0xFF ^ 0x80) - 0x80 = -1.
  return static_cast<int64_t>((value ^ sign) - sign);
}

std::string Hex(uint32_t value, int digits) {
  char text[16];
  // digits is a minimum width: Hex(0xA, 2) gives "0x0A", and wider values are not cut.
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

std::string Integer(std::span<const uint8_t> bytes, size_t count, bool isSigned) {
  const uint64_t raw = LittleEndian(bytes, count);
  if (isSigned)
    return std::to_string(SignExtend(raw, static_cast<unsigned>(count * 8)));
  return std::to_string(raw);
}

std::string Character(std::span<const uint8_t> bytes, bool isSigned) {
  std::string text = Integer(bytes, 1, isSigned);
  const uint8_t c = bytes[0];
  // Printable ASCII also shows the character, with quote and backslash escaped. For example, 0x41
  // gives "65 'A'".
  if (c >= 0x20 && c < 0x7F) {
    text += " '";
    if (c == '\'' || c == '\\')
      text += '\\';
    text += static_cast<char>(c);
    text += "'";
  }
  return text;
}

std::string Float(std::span<const uint8_t> bytes) {
  const uint32_t raw = static_cast<uint32_t>(LittleEndian(bytes, 4));
  float value;
  std::memcpy(&value, &raw, sizeof value);
  if (std::isnan(value))
    return "nan";
  if (std::isinf(value))
    return value < 0 ? "-inf" : "inf";
  // The shortest of these precisions that reads back as the same float.
  char text[48];
  // Stops at the first precision from 6 to 9 whose text reads back as the same float. Nine
  // significant digits always round-trip a float, so the last attempt is kept as is.
  for (int precision = 6; precision <= 9; ++precision) {
    std::snprintf(text, sizeof text, "%.*g", precision, static_cast<double>(value));
    if (std::strtof(text, nullptr) == value)
      break;
  }
  return text;
}

} // namespace

std::string FormatBytes(std::span<const uint8_t> bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0)
      text += ' ';
    text += Hex(bytes[i], 2);
  }
  return text;
}

uint32_t SizeOf(const TypeChain& type, const FormatContext& context) {
  // Only a bare struct with recorded size 0 looks up its layout. Every other chain returns its
  // recorded size, even when that size is 0.
  if (type.size != 0 || type.declarators.size() != 0 || type.base.kind != BaseKind::Struct)
    return type.size;
  if (context.info != nullptr) {
    if (const auto* s = context.info->StructNamed(type.base.structTag, context.module))
      return s->size;
  }
  return 0;
}

std::optional<PointerTarget> DecodePointer(const TypeChain& type, std::span<const uint8_t> bytes) {
  if (!type.IsPointer())
    return std::nullopt;
  const auto kind = type.declarators.front().kind;
  if (bytes.size() < PointerSize(kind))
    return std::nullopt;
  PointerTarget target;
  switch (kind) {
  case DeclaratorKind::GenericPointer:
    target.address = static_cast<uint32_t>(LittleEndian(bytes, 2));
    // A generic pointer carries a tag in its third byte that selects the space. For Idata and
    // Pdata only the low address byte is kept, so {0x10, 0x00, 0x40} gives i:0x0010. Any other tag
    // gives no target.
    switch (bytes[2]) {
    case 0x00:
      target.space = AddressSpace::Xdata;
      break;
    case 0x40:
      target.space = AddressSpace::Idata;
      target.address &= 0xFF;
      break;
    case 0x60:
      target.space = AddressSpace::Pdata;
      target.address &= 0xFF;
      break;
    case 0x80:
      target.space = AddressSpace::Code;
      break;
    default:
      return std::nullopt;
    }
    return target;
  case DeclaratorKind::CodePointer:
    return PointerTarget{AddressSpace::Code, static_cast<uint32_t>(LittleEndian(bytes, 2))};
  case DeclaratorKind::XdataPointer:
    return PointerTarget{AddressSpace::Xdata, static_cast<uint32_t>(LittleEndian(bytes, 2))};
  case DeclaratorKind::DataPointer:
    return PointerTarget{AddressSpace::Data, bytes[0]};
  case DeclaratorKind::IdataPointer:
    return PointerTarget{AddressSpace::Idata, bytes[0]};
  case DeclaratorKind::PdataPointer:
    return PointerTarget{AddressSpace::Pdata, bytes[0]};
  default:
    return std::nullopt;
  }
}

// Each space gets a letter prefix, and the address is padded to 4 hex digits. For example, Xdata
// 0x1234 gives "x:0x1234", while other spaces get no prefix.
std::string FormatAddress(const PointerTarget& target) {
  switch (target.space) {
  case AddressSpace::Xdata:
    return "x:" + Hex(target.address, 4);
  case AddressSpace::Code:
  case AddressSpace::CodeStatic:
    return "c:" + Hex(target.address, 4);
  case AddressSpace::Data:
    return "d:" + Hex(target.address, 4);
  case AddressSpace::Idata:
    return "i:" + Hex(target.address, 4);
  case AddressSpace::Pdata:
    return "p:" + Hex(target.address, 4);
  default:
    return Hex(target.address, 4);
  }
}

namespace {

std::string Format(const TypeChain& type, std::span<const uint8_t> bytes,
                   const FormatContext& context, int depth);

std::string FormatStruct(const TypeChain& type, std::span<const uint8_t> bytes,
                         const FormatContext& context, int depth) {
  const StructType* s = context.info != nullptr
                            ? context.info->StructNamed(type.base.structTag, context.module)
                            : nullptr;
  if (s == nullptr)
    return '{' + FormatBytes(bytes) + '}';
  std::string text = "{";
  bool first = true;
  for (const auto& member : s->members) {
    if (!first)
      text += ", ";
    first = false;
    text += member.name + " = ";
    const uint32_t size = SizeOf(member.type, context);
    // The offset is checked first and the size is compared against the remaining bytes, so offset
    // plus size is never summed and cannot overflow.
    if (member.offset > bytes.size() || size > bytes.size() - member.offset)
      text += kUnreadable;
    else
      text += Format(member.type, bytes.subspan(member.offset, size), context, depth + 1);
  }
  return text + "}";
}

std::string FormatArray(const TypeChain& type, std::span<const uint8_t> bytes,
                        const FormatContext& context, int depth) {
  const uint32_t length = type.declarators.front().length;
  TypeChain element = type.Inner();
  // A bare struct element of unknown size takes its size from the layout. Without any size the
  // elements cannot be split, and the array prints as {...}.
  if (element.size == 0 && element.declarators.empty())
    element.size = SizeOf(element, context);
  const uint32_t size = element.size;
  if (size == 0)
    return "{...}";
  std::string text = "{";
  for (uint32_t i = 0; i < length; ++i) {
    // Output stops after maxElements values with ", ...". For example, maxElements 3 on a
    // length-10 array prints three values and then ", ...".
    if (i == context.maxElements) {
      text += ", ...";
      break;
    }
    if (i != 0)
      text += ", ";
    // The product is taken in 64 bits. An element that would run past the bytes ends the list with
    // <unreadable>.
    if (static_cast<uint64_t>(i + 1) * size > bytes.size()) {
      text += kUnreadable;
      break;
    }
    text += Format(element, bytes.subspan(static_cast<size_t>(i) * size, size), context, depth + 1);
  }
  return text + "}";
}

std::string Format(const TypeChain& type, std::span<const uint8_t> bytes,
                   const FormatContext& context, int depth) {
  if (depth > 16)
    return "{...}";
  if (!type.declarators.empty()) {
    const auto kind = type.declarators.front().kind;
    if (kind == DeclaratorKind::Array)
      return FormatArray(type, bytes, context, depth);
    if (kind == DeclaratorKind::Function)
      return "<function>";
    if (bytes.size() < PointerSize(kind))
      return kUnreadable;
    const auto target = DecodePointer(type, bytes);
    if (!target)
      return FormatBytes(bytes.first(PointerSize(kind))) + " (unknown pointer tag)";
    std::string text = FormatAddress(*target);
    // A code pointer to a function is labelled with the function's name only when it points
    // exactly at that function's start.
    if (target->space == AddressSpace::Code && context.info != nullptr &&
        type.Inner().IsFunction()) {
      const auto* f = context.info->FunctionAt(target->address);
      if (f != nullptr && f->start == target->address)
        text += " <" + f->name + ">";
    }
    return text;
  }
  const auto& base = type.base;
  switch (base.kind) {
  case BaseKind::Struct:
    return FormatStruct(type, bytes, context, depth);
  case BaseKind::Void:
    return "void";
  default:
    break;
  }
  // A chain size of 0 means the value takes all the bytes given.
  const size_t size = type.size != 0 ? type.size : bytes.size();
  if (size == 0 || bytes.size() < size)
    return kUnreadable;
  switch (base.kind) {
  case BaseKind::Char:
    if (size == 1)
      return Character(bytes, base.isSigned);
    // Char values longer than one byte print as integers up to 8 bytes and as raw bytes beyond
    // that.
    return size <= 8 ? Integer(bytes, size, base.isSigned) : FormatBytes(bytes.first(size));
  case BaseKind::Int:
  case BaseKind::Long:
    return size <= 8 ? Integer(bytes, size, base.isSigned) : FormatBytes(bytes.first(size));
  case BaseKind::Float:
    return size == 4 ? Float(bytes) : FormatBytes(bytes.first(size));
  case BaseKind::Bool:
    return bytes[0] != 0 ? "true" : "false";
  case BaseKind::Sbit:
    return (bytes[0] & 1) != 0 ? "1" : "0";
  case BaseKind::Bitfield: {
    const size_t count = size < 8 ? size : 8;
    // Reads up to 8 bytes, shifts out the offset bits and masks to the width. For example, byte
    // 0xB8 with offset 3 and width 5 gives 0xB8 >> 3 = 23 unsigned, or 23 - 32 = -9 signed.
    const uint64_t raw = LittleEndian(bytes, count) >> base.bitOffset;
    const uint64_t mask = base.bitWidth >= 64 ? ~uint64_t{0} : (uint64_t{1} << base.bitWidth) - 1;
    if (base.isSigned && base.bitWidth > 1)
      return std::to_string(SignExtend(raw & mask, base.bitWidth));
    return std::to_string(raw & mask);
  }
  case BaseKind::Fixed: {
    if (size != 4)
      return FormatBytes(bytes.first(size));
    const auto raw = static_cast<int32_t>(static_cast<uint32_t>(LittleEndian(bytes, 4)));
    char text[32];
    // The value is 16.16 fixed point, so raw 0x00018000 gives 98304 / 65536 = 1.50000.
    std::snprintf(text, sizeof text, "%.5f", raw / 65536.0);
    return text;
  }
  default:
    return FormatBytes(bytes.first(size));
  }
}

} // namespace

std::string FormatValue(const TypeChain& type, std::span<const uint8_t> bytes,
                        const FormatContext& context) {
  return Format(type, bytes, context, 0);
}

} // namespace debuginfo
