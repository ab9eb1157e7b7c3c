#include "Registers.h"

#include <cstdio>
#include <cstring>

#include "Connection.h"
#include "ErrorReport.h"
#include "Memory.h"

namespace vantor {

namespace {

constexpr uint8_t kSfrSp = 0x81, kSfrDpl = 0x82, kSfrDph = 0x83, kSfrPsw = 0xD0, kSfrAcc = 0xE0,
                  kSfrB = 0xF0;
// Kyra MCUs with more than 64 KiB of code select the 64 KiB page the CPU
// fetches from in CBANK; the probe reports only the 16-bit PC.
constexpr uint8_t kSfrCodeBank = 0xB1;
constexpr uint32_t kCodePage = 0x10000;

// Internal RAM 0x00-0x1F (the register banks) and the SFRs indexed by their
// address.
struct RawRegisters {
  uint8_t ram[32] = {};
  uint8_t sfr[257] = {};
};

// Both areas are asked even when the first fails; the caller reports once.
bool ReadRaw(DebugPort* port, RawRegisters& raw) {
  bool ram = port->ReadIdata(raw.ram, 0, 32);
  bool sfr = port->ReadSfr(raw.sfr + 0x80, 0x80, 0x80);
  return ram && sfr;
}

uint32_t PcFromBytes(const uint8_t* b) {
  return agdi::TagAddress(agdi::kSpaceCode, uint32_t{b[0]} << 8 | b[1]);
}

uint32_t CodePages(const McuDescription& mcu) {
  auto size = static_cast<uint32_t>(mcu.CodeSize);
  return size > kCodePage ? (size + kCodePage - 1) / kCodePage : 1;
}

// --- The register view ---------------------------------------------------------

constexpr size_t kItemCount = 22;
uint8_t groupTable[2 * agdi::kRegGroupEntrySize];
uint8_t itemTable[kItemCount * agdi::kRegItemSize];
agdi::RegisterViewDescription description;

struct ItemRow {
  uint16_t number;
  const char* name;
  uint8_t group;
};
constexpr ItemRow kItems[kItemCount] = {
    {0, "r0", 0},     {1, "r1", 0},      {2, "r2", 0},       {3, "r3", 0},      {4, "r4", 0},
    {5, "r5", 0},     {6, "r6", 0},      {7, "r7", 0},       {0x10, "a", 1},    {0x11, "b", 1},
    {0x12, "sp", 1},  {0x13, "dptr", 1}, {0x14, "PC  $", 1}, {0x100, "psw", 1}, {0x101, "p", 1},
    {0x102, "f1", 1}, {0x103, "ov", 1},  {0x104, "rs", 1},   {0x105, "f0", 1},  {0x106, "ac", 1},
    {0x107, "cy", 1}, {0x108, "", 1}};

struct PswField {
  uint8_t mask, shift;
};
constexpr PswField kPswFields[7] = {{0x01, 0}, {0x02, 1}, {0x04, 2}, {0x18, 3},
                                    {0x20, 5}, {0x40, 6}, {0x80, 7}};

void BuildTables() {
  static const char* const kGroupNames[2] = {"Regs", "Sys"};
  for (int g = 0; g < 2; ++g) {
    uint8_t* entry = groupTable + g * agdi::kRegGroupEntrySize;
    entry[0] = 0x00;
    entry[1] = 0x01;
    agdi::Write<const char*>(entry, 2, kGroupNames[g]);
  }
  std::memset(itemTable, 0, sizeof itemTable);
  for (size_t i = 0; i < kItemCount; ++i) {
    uint8_t* item = itemTable + i * agdi::kRegItemSize;
    item[0] = 1;
    item[1] = kItems[i].group;
    item[2] = 0;
    item[3] = static_cast<uint8_t>(kItems[i].number);
    item[4] = static_cast<uint8_t>(kItems[i].number >> 8);
    std::strncpy(reinterpret_cast<char*>(item + agdi::kRegItemNameOffset), kItems[i].name, 16);
    item[21] = kItems[i].number == 0x14 ? 1 : 0;
    item[22] = i + 1 < kItemCount ? 1 : 0;
  }
}

uint16_t ItemNumber(const uint8_t* item) {
  return static_cast<uint16_t>(item[agdi::kRegItemNumberOffset] |
                               item[agdi::kRegItemNumberOffset + 1] << 8);
}

// The value of a view item and its text format; false for numbers without
// an entry (value 0, no text).
bool ItemValue(const RegisterSet& r, uint16_t number, uint32_t* value, const char** format) {
  if (number <= 7) {
    *value = r.r[number];
    *format = "0x%02x";
    return true;
  }
  switch (number) {
  case 0x10:
    *value = r.acc, *format = "0x%02x";
    return true;
  case 0x11:
    *value = r.b, *format = "0x%02x";
    return true;
  case 0x12:
    *value = r.sp, *format = "0x%02x";
    return true;
  case 0x13:
    *value = r.dph * 256u + r.dpl, *format = "0x%04x";
    return true;
  case 0x14:
    *value = r.pc & 0xFFFF, *format = "0x%04x";
    return true;
  case 0x100:
    *value = r.psw, *format = "0x%02x";
    return true;
  default:
    if (number >= 0x101 && number <= 0x107) {
      const PswField& f = kPswFields[number - 0x101];
      *value = (r.psw & f.mask) >> f.shift;
      *format = "%d       ";
      return true;
    }
    *value = 0;
    return false;
  }
}

void WriteItemText(uint8_t* item, const char* format, uint32_t value) {
  char* text = reinterpret_cast<char*>(item + agdi::kRegItemTextOffset);
  std::snprintf(text, 32, format, value);
}

} // namespace

uint32_t PageBits(const McuDescription& mcu, uint8_t codeBank) {
  uint32_t pages = CodePages(mcu);
  // Pages come in powers of two: the bank register's unused bits are masked.
  uint32_t mask = 1;
  while (mask < pages)
    mask <<= 1;
  return (codeBank & (mask - 1)) << 16;
}

bool ReadTaggedPc(ProbeLink& link, const McuDescription& mcu, uint32_t* tagged) {
  uint8_t pc[4] = {};
  if (!link.debugPort->ReadPc(pc)) {
    ReportProbeError(link);
    return false;
  }
  uint32_t value = PcFromBytes(pc);
  if (CodePages(mcu) > 1) {
    uint8_t bank = 0;
    if (!link.debugPort->ReadSfr(&bank, kSfrCodeBank, 1)) {
      ReportProbeError(link);
      return false;
    }
    value |= PageBits(mcu, bank);
  }
  *tagged = value;
  return true;
}

void StorePc(RegisterState& registers, uint32_t pc, unsigned places, uint32_t* hostPc) {
  std::lock_guard<std::mutex> lock(registers.pcLock);
  if (places & PcCache)
    registers.registerCache.pc = pc;
  if (places & PcLast)
    registers.lastPc = pc;
  if ((places & PcHost) && hostPc)
    *hostPc = pc;
}

void ReadAllRegisters(RegisterState& registers, ProbeLink& link, const McuDescription& mcu,
                      bool targetRunning) {
  DebugPort* port = link.debugPort;
  if (registers.registerCacheValid || targetRunning || !port)
    return;
  uint8_t pc[4] = {};
  if (!port->ReadPc(pc)) {
    // The probe is gone: one report, and nothing more is asked of it.
    ReportProbeError(link);
    return;
  }
  RawRegisters raw;
  if (!ReadRaw(port, raw)) {
    StorePc(registers, PcFromBytes(pc), PcCache | PcLast);
    ReportProbeError(link);
    return;
  }
  // The SFRs read here hold the code bank: no request of its own.
  uint32_t tagged =
      PcFromBytes(pc) | (CodePages(mcu) > 1 ? PageBits(mcu, raw.sfr[kSfrCodeBank]) : 0);
  StorePc(registers, tagged, PcCache | PcLast);
  RegisterSet& cache = registers.registerCache;
  unsigned bank = (raw.sfr[kSfrPsw] >> 3) & 3;
  std::memcpy(cache.r, raw.ram + bank * 8, 8);
  cache.sp = raw.sfr[kSfrSp];
  cache.psw = raw.sfr[kSfrPsw];
  cache.b = raw.sfr[kSfrB];
  cache.acc = raw.sfr[kSfrAcc];
  cache.dpl = raw.sfr[kSfrDpl];
  cache.dph = raw.sfr[kSfrDph];
}

void WriteAllRegisters(RegisterState& registers, MemoryCache& memory, ProbeLink& link,
                       const RegisterSet& source) {
  DebugPort* port = link.debugPort;
  if (!port)
    return;
  const RegisterSet record = source; // the record may be the cache itself
  RawRegisters raw;
  bool ok = ReadRaw(port, raw);
  bool written = false;
  if (ok) {
    // The bank the target uses now takes R0-R7.
    unsigned bank = (raw.sfr[kSfrPsw] >> 3) & 3;
    std::memcpy(raw.ram + bank * 8, record.r, 8);
    raw.sfr[kSfrSp] = record.sp;
    raw.sfr[kSfrPsw] = record.psw;
    raw.sfr[kSfrB] = record.b;
    raw.sfr[kSfrAcc] = record.acc;
    raw.sfr[kSfrDpl] = record.dpl;
    raw.sfr[kSfrDph] = record.dph;
    // Both areas go out, the RAM first, even when the first write fails.
    bool ram = port->WriteIdata(raw.ram, 0, 32);
    bool sfr = port->WriteSfr(raw.sfr + 0x80, 0x80, 0x80);
    ok = ram && sfr;
    written = ram;
  }
  // The register banks are DATA too: the memory cache holds what was written,
  // or nothing when the write may not have arrived.
  if (written)
    CacheWrittenBytes(memory, agdi::TagAddress(agdi::kSpaceData, 0), raw.ram, sizeof raw.ram);
  else
    InvalidateRange(memory, agdi::TagAddress(agdi::kSpaceData, 0), sizeof raw.ram);
  if (!ok)
    ReportProbeError(link);
  // The PC goes out in every case; a probe that failed above and fails this
  // too has already been reported: one failure, one box.
  StorePc(registers, record.pc, PcCache);
  if (!port->WritePc(record.pc) && ok)
    ReportProbeError(link);
  std::lock_guard<std::mutex> lock(registers.pcLock);
  registers.registerCache = record;
}

void SetPc(RegisterState& registers, ProbeLink& link, uint32_t value) {
  StorePc(registers, value, PcCache);
  // Without a bound debug port there is no probe to fail.
  if (link.debugPort && !link.debugPort->WritePc(value))
    ReportProbeError(link);
}

agdi::RegisterViewDescription* RegisterView() {
  static bool built = false;
  if (!built) {
    BuildTables();
    built = true;
  }
  description = {2, kItemCount, groupTable, itemTable, RegisterGetter, RegisterSetter};
  return &description;
}

void RegisterGetter(uint8_t* item, uint32_t code) {
  DriverState& s = State();
  if (s.link.lostConnection || (code & agdi::kRegGetKindMask) == agdi::kRegGetIgnored)
    return;
  if ((code & agdi::kRegGetKindMask) == agdi::kRegGetRefresh) {
    ReadAllRegisters(s.registers, s.link, s.config.Mcu, s.run.targetRunning);
    s.registers.registerSnapshot = s.registers.registerCache;
    if (s.host.currentPcVariable)
      *s.host.currentPcVariable = s.registers.registerCache.pc;
    LostConnectionCheck(s);
    return;
  }
  if (!item)
    return;
  item[agdi::kRegItemRedrawOffset] = 0;
  uint16_t number = ItemNumber(item);
  if (number == 0x15 || number == 0x16)
    return;
  uint32_t value = 0;
  const char* format = nullptr;
  bool hasText = ItemValue(s.registers.registerSnapshot, number, &value, &format);
  uint32_t last = agdi::Read<uint32_t>(item, agdi::kRegItemLastOffset);
  bool textEmpty = item[agdi::kRegItemTextOffset] == 0;
  if (number == 0x14) {
    if (value != last || textEmpty) {
      WriteItemText(item, format, value);
      item[agdi::kRegItemRedrawOffset] = 1;
    }
    agdi::Write<uint32_t>(item, agdi::kRegItemLastOffset, value);
    item[agdi::kRegItemChangedOffset] = 0;
    return;
  }
  if ((value != last || textEmpty) && hasText)
    WriteItemText(item, format, value);
  if (value != last) {
    item[agdi::kRegItemChangedOffset] = 1;
    item[agdi::kRegItemRedrawOffset] = 1;
  } else if (item[agdi::kRegItemChangedOffset] == 1) {
    item[agdi::kRegItemChangedOffset] = 0;
    item[agdi::kRegItemRedrawOffset] = 1;
  }
  agdi::Write<uint32_t>(item, agdi::kRegItemLastOffset, value);
  agdi::Write<uint32_t>(item, agdi::kRegItemLastOffset + 4, 0);
}

uint32_t RegisterSetter(uint8_t* item, const void* value) {
  DriverState& s = State();
  if (s.link.lostConnection || s.run.targetRunning || !item || !value)
    return 0;
  uint16_t number = ItemNumber(item);
  const auto* bytes = static_cast<const uint8_t*>(value);
  RegisterSet& r = s.registers.registerSnapshot;
  if (number <= 7) {
    r.r[number] = bytes[0];
  } else if (number == 0x10) {
    r.acc = bytes[0];
  } else if (number == 0x11) {
    r.b = bytes[0];
  } else if (number == 0x12) {
    r.sp = bytes[0];
  } else if (number == 0x13) {
    r.dpl = bytes[0];
    r.dph = bytes[1];
  } else if (number == 0x14) {
    r.pc = agdi::TagAddress(agdi::kSpaceCode, agdi::Read<uint16_t>(value, 0));
  } else if (number == 0x100) {
    r.psw = bytes[0];
  } else if (number >= 0x101 && number <= 0x107) {
    const PswField& f = kPswFields[number - 0x101];
    r.psw = static_cast<uint8_t>((r.psw & ~f.mask) | ((bytes[0] << f.shift) & f.mask));
  } else {
    return 0;
  }
  WriteAllRegisters(s.registers, s.memory, s.link, r);
  LostConnectionCheck(s);
  return agdi::kRegSetTaken;
}

uint32_t RegAcc(DriverState& s, uint32_t code, uint32_t number, void* value) {
  if (s.run.targetRunning || s.link.lostConnection)
    return agdi::kBusy;
  if (code != agdi::kRegRead && code != agdi::kRegWrite)
    return agdi::kUnknownCode;
  // A write changes one register and writes all back: the others must hold
  // the target's values, not what an earlier read left in the cache.
  ReadAllRegisters(s.registers, s.link, s.config.Mcu, s.run.targetRunning);
  RegisterSet& r = s.registers.registerCache;
  auto* bytes = static_cast<uint8_t*>(value);
  if (bytes && code == agdi::kRegRead) {
    if (number <= 7)
      bytes[0] = r.r[number];
    else if (number == agdi::kRegAcc)
      bytes[0] = r.acc;
    else if (number == agdi::kRegDptr)
      agdi::Write<uint16_t>(bytes, 0, static_cast<uint16_t>(r.dph * 256 + r.dpl));
    else if (number == agdi::kRegPc)
      agdi::Write<uint32_t>(bytes, 0, r.pc);
  } else if (bytes && !s.link.lostConnection) {
    // After a failed read nothing true is left to write back, and nothing to
    // say beyond its one report.
    if (number <= 7 || number == agdi::kRegAcc || number == agdi::kRegDptr) {
      if (number <= 7)
        r.r[number] = bytes[0];
      else if (number == agdi::kRegAcc)
        r.acc = bytes[0];
      else
        r.dpl = bytes[0], r.dph = bytes[1];
      WriteAllRegisters(s.registers, s.memory, s.link, r);
    } else if (number == agdi::kRegPc) {
      uint32_t pc = agdi::Read<uint32_t>(bytes, 0);
      StorePc(s.registers, pc, PcLast);
      SetPc(s.registers, s.link, pc);
    }
  }
  LostConnectionCheck(s);
  return 0;
}

uint32_t AllReg(DriverState& s, uint32_t code) {
  if (s.run.targetRunning || s.link.lostConnection)
    return agdi::kBusy;
  if (code == agdi::kAllRegRead) {
    ReadAllRegisters(s.registers, s.link, s.config.Mcu, s.run.targetRunning);
  } else if (code == agdi::kAllRegWrite) {
    WriteAllRegisters(s.registers, s.memory, s.link, s.registers.registerCache);
    s.registers.registerCacheValid = true;
  } else {
    return agdi::kUnknownCode;
  }
  LostConnectionCheck(s);
  return 0;
}

} // namespace vantor
