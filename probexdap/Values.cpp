#include "Values.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "debuginfo/ValueFormat.h"

namespace probexdap {

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

namespace {
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
} // namespace

std::optional<std::string> ValueReader::Read(const debuginfo::Symbol& symbol,
                                             const debuginfo::FrameContext& frame,
                                             std::optional<uint8_t> framePointer,
                                             std::string* error) {
  using debuginfo::AddressSpace;
  using Kind = debuginfo::Location::Kind;
  const auto& info = program_.Info();
  debuginfo::FormatContext context{&info, symbol.module, 64};
  debuginfo::Location loc = info.LocationAt(symbol, frame);
  uint32_t size = symbol.hasType ? debuginfo::SizeOf(symbol.type, context)
                                 : std::max<uint32_t>(symbol.listedSize, 1);
  if (size == 0 || size > 0x1000) {
    *error = "a value of " + std::to_string(size) + " bytes is not shown";
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  switch (loc.kind) {
  case Kind::NotAvailable:
    // SDCC records no live ranges: a caller's register variable may have
    // been changed by the functions it called.
    *error = !frame.innermost && symbol.space == AddressSpace::Register && !symbol.registers.empty()
                 ? "not available here: " + loc.reason
                 : loc.reason;
    return std::nullopt;
  case Kind::Registers: {
    // A caller's registers: where the unwinder found each byte.
    for (uint32_t address : loc.registerAddresses) {
      auto b = address & 0x100 ? view_.Sfr(static_cast<uint8_t>(address))
                               : view_.Iram(static_cast<uint8_t>(address));
      if (!b) {
        *error = "cannot read the saved registers";
        return std::nullopt;
      }
      bytes.push_back(*b);
    }
    for (const std::string& name : loc.registers) {
      if (!loc.registerAddresses.empty())
        break;
      std::string r = Lower(name);
      std::optional<uint8_t> b;
      if (r.size() == 2 && r[0] == 'r' && r[1] >= '0' && r[1] <= '7')
        b = view_.Register(r[1] - '0');
      else if (r == "a" || r == "acc")
        b = view_.Sfr(sfr::kAcc);
      else if (r == "b")
        b = view_.Sfr(sfr::kB);
      else if (r == "dpl")
        b = view_.Sfr(sfr::kDpl);
      else if (r == "dph")
        b = view_.Sfr(sfr::kDph);
      if (!b) {
        *error = "cannot read register " + name;
        return std::nullopt;
      }
      bytes.push_back(*b);
    }
    break;
  }
  case Kind::Stack: {
    auto bpAddress = program_.FramePointerAddress();
    if (!bpAddress) {
      *error = "not available: no map file gives _bp";
      return std::nullopt;
    }
    if (!framePointer) {
      *error = "not available here: the frame's _bp is not set up or not known";
      return std::nullopt;
    }
    if (!view_.Read('i', (*framePointer + loc.stackOffset) & 0xFF, size, &bytes)) {
      *error = "cannot read the stack";
      return std::nullopt;
    }
    break;
  }
  case Kind::Memory: {
    char space = 0;
    uint32_t address = loc.address;
    switch (loc.space) {
    case AddressSpace::Data:
    case AddressSpace::Sfr:
      space = 'd';
      break;
    case AddressSpace::Idata:
      space = 'i';
      break;
    case AddressSpace::Xdata:
      space = 'x';
      break;
    case AddressSpace::Pdata:
      space = 'p';
      break;
    case AddressSpace::Code:
    case AddressSpace::CodeStatic:
      for (uint32_t i = 0; i < size; ++i) {
        auto b = program_.CodeByte(address + i);
        if (!b) {
          *error = "outside the program image";
          return std::nullopt;
        }
        bytes.push_back(*b);
      }
      break;
    case AddressSpace::Bit:
    case AddressSpace::SfrBit: {
      uint32_t byte = address < 0x80 ? 0x20 + address / 8 : address & 0xF8;
      auto b = byte < 0x80 ? view_.Iram(static_cast<uint8_t>(byte))
                           : view_.Sfr(static_cast<uint8_t>(byte));
      if (!b) {
        *error = "cannot read the bit";
        return std::nullopt;
      }
      bytes.push_back(static_cast<uint8_t>((*b >> (address & 7)) & 1));
      break;
    }
    default:
      *error = std::string("not available: a variable in ") + debuginfo::SpaceName(loc.space);
      return std::nullopt;
    }
    if (space && !view_.Read(space, address, size, &bytes)) {
      *error = "cannot read " + std::string(1, space) + ":" + Hex(address, 4);
      return std::nullopt;
    }
    break;
  }
  }
  if (!symbol.hasType)
    return debuginfo::FormatBytes(bytes);
  return debuginfo::FormatValue(symbol.type, bytes, context);
}

std::optional<std::string> ValueReader::Register(const std::string& name) {
  std::string r = Lower(name);
  auto byte = [](std::optional<uint8_t> b) -> std::optional<std::string> {
    if (!b)
      return std::nullopt;
    return Hex(*b, 2);
  };
  if (r.size() == 2 && r[0] == 'r' && r[1] >= '0' && r[1] <= '7')
    return byte(view_.Register(r[1] - '0'));
  if (r == "a" || r == "acc")
    return byte(view_.Sfr(sfr::kAcc));
  if (r == "b")
    return byte(view_.Sfr(sfr::kB));
  if (r == "sp")
    return byte(view_.Sfr(sfr::kSp));
  if (r == "psw")
    return byte(view_.Sfr(sfr::kPsw));
  if (r == "dptr") {
    auto low = view_.Sfr(sfr::kDpl), high = view_.Sfr(sfr::kDph);
    if (!low || !high)
      return std::nullopt;
    return Hex(static_cast<uint32_t>(*high << 8 | *low), 4);
  }
  if (r == "pc") {
    uint32_t pc = 0;
    if (!view_.Pc(&pc))
      return std::nullopt;
    return Hex(pc & 0xFFFF, 4);
  }
  return std::nullopt;
}

} // namespace probexdap
