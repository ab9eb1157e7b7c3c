/*
 * Simulates a chip's code, option and EEPROM memories and its XRAM, sized and typed from the model
 * description in ChipOptions, together with a read-protection flag. Write, ErasePage and EraseAll
 * change bytes and call Touch, while Read returns zeros for code memory while it is protected. In
 * Flash-type memory a write can only move bits away from the erased value, so a range must be
 * erased before it can take arbitrary data; MTP and EEPROM bytes are stored as given. For MTP code
 * memory the lock is also a bit in one code byte: Lock clears that bit, and SampleLockBit works
 * out locked_ again from it. Serialize and Deserialize, used by SaveTo and LoadFrom, save the
 * three memories and the flag, and a saved state only loads into a chip whose memory sizes match
 * it.
 */
#include "Chip.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace probesim {

const char* ChipResultText(ChipResult r) {
  switch (r) {
  case ChipResult::Ok:
    return "ok";
  case ChipResult::NoArea:
    return "the model has no such memory";
  case ChipResult::OutOfRange:
    return "address range outside the memory";
  case ChipResult::Protected:
    return "code memory is read-protected";
  case ChipResult::NoPages:
    return "the model has no page size";
  }
  return "?";
}

namespace {
// A negative size in the description becomes zero, so that area ends up empty.
uint32_t NonNegative(int32_t v) {
  return v > 0 ? uint32_t(v) : 0;
}
} // namespace

Chip::Chip(const ChipOptions& options) : options_(options) {
  const McuDescription& m = options_.mcu;
  // Code and option memory get bytes only when their type is not MemNone; otherwise the vector
  // stays empty.
  if (m.CodeType != MemNone)
    code_.assign(NonNegative(m.CodeSize), ErasedValue(Area::Code));
  if (m.OptionType != MemNone)
    option_.assign(NonNegative(m.OptionSize), ErasedValue(Area::Option));
  eeprom_.assign(NonNegative(m.EepromSize), 0xFF);
  xram_.assign(NonNegative(m.XramSize), 0x00);
  // A chip without code memory never starts locked. For MTP code, starting locked also clears the
  // lock bit, so a later SampleLockBit keeps the chip locked.
  locked_ = options_.startLocked && !code_.empty();
  if (locked_ && IsMtp(Area::Code)) {
    uint32_t a = LockByteAddress();
    if (a < code_.size())
      code_[a] = uint8_t(code_[a] & ~(1u << options_.lockBit));
  }
}

uint32_t Chip::ProgId() const {
  return options_.idOverride ? *options_.idOverride : uint32_t(options_.mcu.ProgID);
}
uint32_t Chip::DebugId() const {
  return options_.idOverride ? *options_.idOverride : uint32_t(options_.mcu.DebugID);
}

bool Chip::IsMtp(Area a) const {
  switch (a) {
  case Area::Code:
    return options_.mcu.CodeType == MemMtp;
  case Area::Option:
    return options_.mcu.OptionType == MemMtp;
  case Area::Eeprom:
    return false;
  }
  return false;
}

uint8_t Chip::ErasedValue(Area a) const {
  if (a == Area::Eeprom || IsMtp(a))
    return 0xFF;
  return uint8_t(options_.mcu.RomDefaultValue);
}

std::vector<uint8_t>& Chip::Memory(Area a) {
  // Any area other than Code or Option maps to EEPROM.
  return a == Area::Code ? code_ : a == Area::Option ? option_ : eeprom_;
}
const std::vector<uint8_t>& Chip::Memory(Area a) const {
  return a == Area::Code ? code_ : a == Area::Option ? option_ : eeprom_;
}

bool Chip::RangeOk(Area a, uint32_t address, uint32_t length) const {
  // The sum is taken in 64 bits so it cannot wrap. For example, address 0xFFFFFFF0 with length
  // 0x20 gives 0x100000010, which is past any size, rather than 0x10.
  uint64_t end = uint64_t(address) + length;
  return end <= Memory(a).size();
}

uint32_t Chip::LockByteAddress() const {
  if (options_.lockByteAddress)
    return *options_.lockByteAddress;
  if (code_.empty())
    return 0;
  // Without an explicit address, the lock byte is the last code byte, capped at 0xFFFF. For
  // example, 8192 bytes gives 0x1FFF and 131072 bytes gives 0xFFFF.
  return std::min<uint32_t>(uint32_t(code_.size() - 1), 0xFFFF);
}

ChipResult Chip::EraseAll(Area a) {
  if (!HasArea(a))
    return ChipResult::NoArea;
  auto& mem = Memory(a);
  std::fill(mem.begin(), mem.end(), ErasedValue(a));
  // Erasing the whole code memory is how a protected chip is opened again.
  if (a == Area::Code && !options_.stuckLock)
    locked_ = false;
  Touch();
  return ChipResult::Ok;
}

ChipResult Chip::ErasePage(Area a, uint32_t address) {
  if (!HasArea(a))
    return ChipResult::NoArea;
  uint32_t page = NonNegative(options_.mcu.SectionSize);
  if (page == 0)
    return ChipResult::NoPages;
  if (address >= Size(a))
    return ChipResult::OutOfRange;
  if (a == Area::Code && locked_)
    return ChipResult::Protected;
  // Rounds the address down to the start of its page. For example, with 512-byte pages, address
  // 1300 gives first 1024 and last 1536, and last is clipped to the area size when the final page
  // is short.
  uint32_t first = address / page * page;
  uint32_t last = std::min<uint32_t>(first + page, Size(a));
  auto& mem = Memory(a);
  std::fill(mem.begin() + first, mem.begin() + last, ErasedValue(a));
  Touch();
  return ChipResult::Ok;
}

ChipResult Chip::Write(Area a, uint32_t address, const uint8_t* data, uint32_t length) {
  if (!HasArea(a))
    return ChipResult::NoArea;
  if (!RangeOk(a, address, length))
    return ChipResult::OutOfRange;
  // A protected Flash chip refuses programming; an MTP chip takes it, which is
  // how its lock bit is programmed back to 1.
  if (a == Area::Code && locked_ && !IsMtp(a))
    return ChipResult::Protected;
  auto& mem = Memory(a);
  // In Flash, programming only moves bits away from the erased value. With erased value 0xFF, a
  // stored 0xF0 written with 0x3C becomes 0x30; when the erased value is 0x00 the bits are ORed
  // instead.
  bool flash = a != Area::Eeprom && !IsMtp(a);
  bool setsBits = ErasedValue(a) == 0x00;
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t at = address + i;
    uint8_t v = data[i];
    if (flash)
      v = setsBits ? uint8_t(mem[at] | v) : uint8_t(mem[at] & v);
    // Bit 0 of a code byte is flipped either on every write to corruptAddress, or, with
    // corruptFirst only, on the first code byte this chip ever writes, because corruptDone_ is
    // never cleared here.
    if (a == Area::Code) {
      bool hit = options_.corruptAddress ? *options_.corruptAddress == at
                                         : (options_.corruptFirst && !corruptDone_);
      if (hit) {
        v ^= 0x01;
        corruptDone_ = true;
      }
    }
    mem[at] = v;
  }
  Touch();
  return ChipResult::Ok;
}

ChipResult Chip::Read(Area a, uint32_t address, uint32_t length, std::vector<uint8_t>& out) const {
  out.clear();
  if (!HasArea(a))
    return ChipResult::NoArea;
  if (!RangeOk(a, address, length))
    return ChipResult::OutOfRange;
  // Once the range check passes, a protected chip reads its code as zeros of the requested length.
  if (a == Area::Code && locked_) {
    out.assign(length, 0x00);
    return ChipResult::Ok;
  }
  const auto& mem = Memory(a);
  out.assign(mem.begin() + address, mem.begin() + address + length);
  return ChipResult::Ok;
}

void Chip::Lock() {
  if (code_.empty())
    return;
  if (IsMtp(Area::Code)) {
    uint32_t a = LockByteAddress();
    if (a < code_.size())
      code_[a] = uint8_t(code_[a] & ~(1u << options_.lockBit));
  }
  locked_ = true;
  Touch();
}

void Chip::SampleLockBit() {
  // Only MTP code memory holds the lock in a byte. For Flash, locked_ changes only through the
  // other methods.
  if (!IsMtp(Area::Code) || code_.empty())
    return;
  uint32_t a = LockByteAddress();
  bool bitClear = a < code_.size() && !(code_[a] & (1u << options_.lockBit));
  // A lock bit set back to 1 (for example through Write) unlocks the chip, unless stuckLock holds
  // an already locked chip. Touch runs only when the state actually changes.
  bool now = bitClear || (locked_ && options_.stuckLock);
  if (now != locked_) {
    locked_ = now;
    Touch();
  }
}

// The first byte is the locked flag. For MTP code, the next three bytes are the lock bit number
// and the low and high bytes of the lock byte address; otherwise they stay zero.
std::array<uint8_t, 4> Chip::LockState() const {
  std::array<uint8_t, 4> s{};
  s[0] = locked_ ? 1 : 0;
  if (IsMtp(Area::Code)) {
    uint32_t a = LockByteAddress();
    s[1] = options_.lockBit;
    s[2] = uint8_t(a);
    s[3] = uint8_t(a >> 8);
  }
  return s;
}

// State file: a fixed header, the three sizes, the protection flag, then the
// code, option and EEPROM bytes. Numbers little-endian.
static constexpr char kMagic[16] = "PROBEXSIM-CHIP1";

namespace {
void PutLe32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s.push_back(char(uint8_t(v >> (8 * i))));
}
uint32_t GetLe32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= uint32_t(uint8_t(s[at + i])) << (8 * i);
  return v;
}
} // namespace

std::string Chip::Serialize() const {
  std::string s(kMagic, sizeof kMagic);
  PutLe32(s, uint32_t(code_.size()));
  PutLe32(s, uint32_t(option_.size()));
  PutLe32(s, uint32_t(eeprom_.size()));
  s.push_back(locked_ ? 1 : 0);
  s.append(code_.begin(), code_.end());
  s.append(option_.begin(), option_.end());
  s.append(eeprom_.begin(), eeprom_.end());
  return s;
}

bool Chip::Deserialize(const std::string& bytes, std::string* error) {
  // The header is the 16 bytes of kMagic, including its terminating null, then three 4-byte sizes
  // at offsets 16, 20 and 24, then the flag byte at 28, which makes 29 bytes.
  const size_t header = sizeof kMagic + 13;
  if (bytes.size() < header || bytes.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0) {
    *error = "not a probexsim state file";
    return false;
  }
  uint32_t cs = GetLe32(bytes, 16), os = GetLe32(bytes, 20), es = GetLe32(bytes, 24);
  // The sizes must equal those built from the model, so loading a file never resizes the memories;
  // XRAM is not stored.
  if (cs != code_.size() || os != option_.size() || es != eeprom_.size()) {
    *error = "state file holds another model's memory sizes";
    return false;
  }
  // The length must match exactly, and the sum is taken in 64 bits so that huge sizes cannot wrap.
  // Because every check runs before any change, a rejected file leaves the chip untouched.
  if (bytes.size() != header + uint64_t(cs) + os + es) {
    *error = "state file is truncated";
    return false;
  }
  locked_ = bytes[28] != 0;
  size_t at = header;
  std::copy(bytes.begin() + at, bytes.begin() + at + cs, code_.begin());
  at += cs;
  std::copy(bytes.begin() + at, bytes.begin() + at + os, option_.begin());
  at += os;
  std::copy(bytes.begin() + at, bytes.begin() + at + es, eeprom_.begin());
  return true;
}

bool Chip::SaveTo(const std::string& path, std::string* error) const {
  namespace fs = std::filesystem;
  // Writing to a side file and then renaming it over path means that a failed write leaves the
  // previous state file in place.
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    std::string bytes = Serialize();
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.flush();
    if (!out) {
      *error = "cannot write " + tmp;
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    // Some file systems refuse to rename over an existing file.
    fs::remove(path, ec);
    fs::rename(tmp, path, ec);
    if (ec) {
      *error = "cannot replace " + path + ": " + ec.message();
      return false;
    }
  }
  return true;
}

bool Chip::LoadFrom(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unopenable file counts as success and leaves the chip as it was constructed.
  if (!in)
    return true;
  std::ostringstream text;
  text << in.rdbuf();
  std::string bytes = text.str();
  if (bytes.empty())
    return true; // a fresh, empty file stands for a new chip
  if (!Deserialize(bytes, error))
    return false;
  return true;
}

} // namespace probesim
