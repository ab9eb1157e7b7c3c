#pragma once
// Values from raw target bytes (the caller reads memory), little-endian as
// SDCC stores them on the mcs51.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "debuginfo/DebugInfo.h"
#include "debuginfo/TypeChain.h"

namespace debuginfo {

struct FormatContext {
  const DebugInfo* info = nullptr; // for structures and function names
  std::string module;              // whose structure tags come first
  size_t maxElements = 64;         // array elements shown before "..."
};

// Bytes the value of `type` takes, structures through `context`.
uint32_t SizeOf(const TypeChain& type, const FormatContext& context = {});

struct PointerTarget {
  AddressSpace space = AddressSpace::Unknown;
  uint32_t address = 0;
};
// What a pointer value points at: generic pointers by their tag (0x00
// XDATA, 0x40 IDATA, 0x60 PDATA, 0x80 CODE), the others by their kind.
// None for other types, too few bytes or an unknown tag.
std::optional<PointerTarget> DecodePointer(const TypeChain& type, std::span<const uint8_t> bytes);
// "x:0x0102", "i:0x0034", "p:0x0012", "c:0x0390", as uvhost writes addresses.
std::string FormatAddress(const PointerTarget& target);

// The value as a debugger shows it: "-2", "65 'A'", "1.5",
// "x:0x0002", "{1, 2, 3}", "{x = -2, y = 200}". Too few bytes give
// "<unreadable>". A bit (__bit, __sbit) is one byte with the bit's value in bit 0.
std::string FormatValue(const TypeChain& type, std::span<const uint8_t> bytes,
                        const FormatContext& context = {});
// Bytes as "0x12 0x34", for symbols without a type.
std::string FormatBytes(std::span<const uint8_t> bytes);

} // namespace debuginfo
