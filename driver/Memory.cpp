/*
 * Serves the host's memory reads, writes and attribute requests through the debug port, over a
 * cache of blocks that holds a byte and a 16-bit attribute word per address. The top byte of each
 * address names its space. BlockIndex and BlockOffset map the rest of the address to one block and
 * place, and Advance keeps walks inside the space. Reads take valid cached bytes where CacheLookup
 * allows, and otherwise go to the target in 256-byte chunks. Writes go to the target, and the
 * written bytes then become valid in the cache. After a run, InvalidateAfterRun drops the register
 * cache and the cached internal RAM and XDATA.
 */
#include "Memory.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>

#include "Connection.h"
#include "DriverState.h"
#include "ErrorReport.h"
#include "HostLink.h"

namespace vantor {

namespace {

// Target transfers go in pieces of at most this many bytes.
constexpr uint32_t kChunk = 256;
// "Wrong memory area", GBK-encoded as the host's Chinese output window shows it.
constexpr char kWrongAreaGbk[] = "\xC7\xF8\xD3\xF2\xD1\xA1\xD4\xF1\xB4\xED\xCE\xF3";
static_assert(sizeof kWrongAreaGbk == 13);

uint8_t SpaceOf(uint32_t address) {
  return static_cast<uint8_t>(address >> 24);
}

// The address of the byte i places further within the same space.
uint32_t Advance(uint32_t address, uint32_t i) {
  // The address wraps within its low 24 bits and never carries into the space byte, so 0x02FFFFFF
  // advanced by 1 gives 0x02000000.
  return (address & 0xFF000000u) | ((address + i) & 0x00FFFFFFu);
}

MemoryBlock* BlockOf(MemoryCache& cache, uint32_t address) {
  MemoryBlock& block = cache.blocks[BlockIndex(address)];
  // A block whose arrays were never allocated counts as absent, so lookups and cache updates skip
  // it.
  return block ? &block : nullptr;
}

void Report(ProbeLink& link, bool ok) {
  if (!ok)
    ReportProbeError(link);
}

// Only DATA below 0x80 and PDATA are served from the cache; the others are
// read from the target every time.
bool CacheLookup(MemoryCache& cache, uint8_t* buffer, uint32_t address, uint32_t count) {
  if (!buffer)
    return false;
  uint8_t space = SpaceOf(address);
  if (space == agdi::kSpaceXdata || space == agdi::kSpaceIdata || space == agdi::kSpaceCode ||
      (space == agdi::kSpaceData && (address & 0xFF) >= 0x80))
    return false;
  // A DATA read that starts below 0x80 reads on past it from the target as
  // it starts (never split); the cache past 0x7F holds SFR bytes.
  if (space == agdi::kSpaceData && (address & 0xFF) + count > 0x80)
    return false;
  std::lock_guard<std::mutex> lock(cache.cacheLock);
  // Every byte must lie in an allocated block and be marked valid. One miss sends the whole range
  // to the target, which then overwrites any buffer bytes already filled.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t a = Advance(address, i);
    MemoryBlock* block = BlockOf(cache, a);
    uint32_t offset = BlockOffset(a);
    if (!block || !(block->attributes[offset] & agdi::kAttrValid))
      return false;
    buffer[i] = block->data[offset];
  }
  return true;
}

// Whether a DATA or IDATA write reaches the register banks (0x00-0x1F) or,
// in DATA, an SFR the register cache holds.
bool TouchesRegisters(uint32_t address, uint32_t length) {
  uint8_t space = SpaceOf(address);
  if (space != agdi::kSpaceData && space != agdi::kSpaceIdata)
    return false;
  static constexpr uint8_t kRegisterSfrs[] = {0x81, 0x82, 0x83, 0xD0, 0xE0, 0xF0};
  uint32_t first = address & 0xFF;
  // The length is capped at 0x100 before it is added, so the end never passes 0x100. For example,
  // a DATA write of 3 bytes at 0x80 covers 0x80 to 0x82 and so touches 0x81 and 0x82.
  uint32_t end = std::min<uint32_t>(first + std::min<uint32_t>(length, 0x100), 0x100);
  if (first < 0x20)
    return true;
  // A DATA write is routed by its first offset: only one that starts at 0x80
  // or above reaches the SFRs.
  if (space != agdi::kSpaceData || first < 0x80)
    return false;
  return std::any_of(std::begin(kRegisterSfrs), std::end(kRegisterSfrs),
                     [&](uint8_t sfr) { return sfr >= first && sfr < end; });
}

// DATA and IDATA chunks are routed by their first offset and never run past
// offset 0xFF.
uint32_t InternalCount(uint32_t offset, uint32_t chunk) {
  // For example, offset 0xF0 with a 0x40 chunk gives 0x10 bytes.
  return offset + chunk > 0x100 ? 0x100 - offset : chunk;
}

} // namespace

// XDATA and PDATA share blocks numbered 0x100 plus bits 16-23. DATA below 0x80 shares block 0x201
// with all of IDATA, so DATA 0x45 and IDATA 0x45 are one cached byte, while DATA at 0x80 and above
// uses block 0x200. Other spaces use bits 16-23 alone.
uint32_t BlockIndex(uint32_t address) {
  switch (SpaceOf(address)) {
  case agdi::kSpaceXdata:
  case agdi::kSpacePdata:
    return 0x100 + ((address >> 16) & 0xFF);
  case agdi::kSpaceData:
    return (address & 0xFF) < 0x80 ? 0x201 : 0x200;
  case agdi::kSpaceIdata:
    return 0x201;
  default:
    return (address >> 16) & 0xFF;
  }
}

// DATA, IDATA and PDATA offsets are the low byte only, so PDATA 0x1234 lands on offset 0x0034 of
// its XDATA block.
uint32_t BlockOffset(uint32_t address) {
  switch (SpaceOf(address)) {
  case agdi::kSpaceData:
  case agdi::kSpaceIdata:
  case agdi::kSpacePdata:
    return address & 0xFF;
  default:
    return address & 0xFFFF;
  }
}

void PrepareAttributes(MemoryCache& cache) {
  SetAttributes(cache, agdi::TagAddress(agdi::kSpaceCode, 0), 0, 0x10000,
                agdi::kAttrRead | agdi::kAttrWrite | agdi::kAttrExecute);
}

void FreeAllBlocks(MemoryCache& cache) {
  for (MemoryBlock& block : cache.blocks) {
    // Both arrays are dropped, so every block reads as absent until SetAttributes allocates it
    // again.
    block.data.reset();
    block.attributes.reset();
  }
}

void SetAttributes(MemoryCache& cache, uint32_t address, uint32_t offset, uint32_t count,
                   uint16_t value) {
  if (count == 0)
    return;
  MemoryBlock& block = cache.blocks[BlockIndex(address)];
  // Blocks are allocated on first use with both arrays zeroed. If either allocation fails, both
  // are released and nothing is set.
  if (!block) {
    block.data.reset(new (std::nothrow) uint8_t[kBlockWords]());
    block.attributes.reset(new (std::nothrow) uint16_t[kBlockWords]());
    if (!block) {
      block.data.reset();
      block.attributes.reset();
      return;
    }
  }
  // A range never runs past the block's words.
  if (offset >= kBlockWords)
    return;
  count = std::min(count, kBlockWords - offset);
  std::lock_guard<std::mutex> lock(cache.cacheLock);
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t& word = block.attributes[offset + i];
    // Bits inside 0xA007 are kept and the rest are replaced, so a word of 0x8001 given 0x0002
    // becomes 0x8003.
    word = static_cast<uint16_t>((word & 0xA007) | value);
  }
}

uint16_t* AttributeOf(MemoryCache& cache, uint32_t address) {
  MemoryBlock* block = BlockOf(cache, address);
  // Returns null while the block is unallocated. The offset here is the low 16 bits, whatever the
  // space.
  return block ? &block->attributes[address & 0xFFFF] : nullptr;
}

void ReadTargetMemory(MemoryCache& cache, ProbeLink& link, const McuDescription& mcu,
                      uint32_t address, uint8_t* buffer, uint32_t length) {
  DebugPort* port = link.debugPort;
  // Each chunk is served from the cache when CacheLookup allows, and is otherwise read from the
  // target. A failed transfer goes to the error report and the loop carries on.
  for (uint32_t done = 0; done < length; done += kChunk) {
    uint32_t chunk = std::min(kChunk, length - done);
    uint32_t a = Advance(address, done);
    uint8_t* out = buffer + done;
    switch (SpaceOf(a)) {
    case agdi::kSpaceXdata:
    case agdi::kSpacePdata:
      if (!CacheLookup(cache, out, a, chunk))
        Report(link, port->ReadXdata(out, a & 0xFFFFFF, chunk));
      break;
    case agdi::kSpaceData: {
      uint32_t offset = a & 0xFF;
      // For DATA and IDATA only n bytes are filled, so the rest of a chunk that would run past
      // 0xFF keeps what the buffer already held.
      uint32_t n = InternalCount(offset, chunk);
      if (!CacheLookup(cache, out, a, n))
        Report(link,
               offset >= 0x80 ? port->ReadSfr(out, offset, n) : port->ReadData(out, offset, n));
      break;
    }
    case agdi::kSpaceIdata: {
      uint32_t offset = a & 0xFF;
      uint32_t n = InternalCount(offset, chunk);
      if (!CacheLookup(cache, out, a, n))
        Report(link, port->ReadIdata(out, offset, n));
      break;
    }
    case agdi::kSpaceEeprom: {
      // Bytes past the EEPROM's end read as 0xFF; with an EepromSize of 0, the whole chunk does.
      std::memset(out, 0xFF, chunk);
      uint32_t size = static_cast<uint32_t>(mcu.EepromSize);
      uint32_t offset = a & 0xFFFFFF;
      // Nothing lies at or beyond the EEPROM's end.
      if (size != 0 && offset < size)
        Report(link, port->ReadEeprom(out, offset, std::min(chunk, size - offset)));
      break;
    }
    default: {
      // Code bytes past CodeSize read as 0x00.
      std::memset(out, 0x00, chunk);
      uint32_t size = static_cast<uint32_t>(mcu.CodeSize);
      uint32_t offset = a & 0xFFFFFF;
      if (offset < size)
        Report(link, port->ReadCode(out, offset, std::min(chunk, size - offset)));
      break;
    }
    }
  }
}

uint32_t WriteTargetMemory(MemoryCache& cache, RegisterState& registers, ProbeLink& link,
                           const McuDescription& mcu, uint32_t address, const uint8_t* buffer,
                           uint32_t length) {
  DebugPort* port = link.debugPort;
  uint8_t space = SpaceOf(address);
  if (!buffer)
    return length; // nothing to write: nothing is sent, and nothing written
  // A write into the register banks or a cached SFR drops the register cache before anything is
  // sent.
  if (TouchesRegisters(address, length))
    registers.registerCacheValid = false;
  // The result starts at length and drops to 0 once any chunk reaches a case other than the
  // wrong-area one, whether or not its transfer succeeded.
  uint32_t result = length;
  for (uint32_t done = 0; done < length; done += kChunk) {
    uint32_t chunk = std::min(kChunk, length - done);
    uint32_t a = Advance(address, done);
    const uint8_t* in = buffer + done;
    uint32_t offset = a & 0xFF;
    switch (space) {
    case agdi::kSpaceXdata:
    case agdi::kSpacePdata:
      Report(link, port->WriteXdata(in, a & 0xFFFFFF, chunk));
      break;
    case agdi::kSpaceData: {
      uint32_t n = InternalCount(offset, chunk);
      Report(link, offset >= 0x80 ? port->WriteSfr(in, offset, n) : port->WriteData(in, offset, n));
      break;
    }
    case agdi::kSpaceIdata:
      Report(link, port->WriteIdata(in, offset, InternalCount(offset, chunk)));
      break;
    case agdi::kSpaceEeprom: {
      uint32_t size = static_cast<uint32_t>(mcu.EepromSize);
      uint32_t at = a & 0xFFFFFF;
      if (size != 0 && at < size)
        Report(link, port->WriteEeprom(in, at, std::min(chunk, size - at)));
      break;
    }
    case agdi::kSpaceCode:
      Report(link, port->WriteCode(in, a & 0xFFFFFF, chunk));
      break;
    default:
      HostPrint("*** Error: %s\n", kWrongAreaGbk);
      continue; // nothing sent; the result stays
    }
    result = 0;
  }
  // A nonzero result means nothing was sent, so the range's cached bytes are marked invalid.
  // Otherwise the written bytes become the cache's valid copy.
  if (result != 0)
    InvalidateRange(cache, address, length);
  else
    CacheWrittenBytes(cache, address, buffer, length);
  return result;
}

void CacheWrittenBytes(MemoryCache& cache, uint32_t address, const uint8_t* bytes,
                       uint32_t length) {
  std::lock_guard<std::mutex> lock(cache.cacheLock);
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t a = Advance(address, i);
    // Only allocated blocks take the bytes; the others are skipped.
    if (MemoryBlock* block = BlockOf(cache, a)) {
      uint32_t offset = BlockOffset(a);
      block->attributes[offset] |= agdi::kAttrValid;
      block->data[offset] = bytes[i];
    }
  }
}

void InvalidateRange(MemoryCache& cache, uint32_t address, uint32_t length) {
  std::lock_guard<std::mutex> lock(cache.cacheLock);
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t a = Advance(address, i);
    if (MemoryBlock* block = BlockOf(cache, a))
      block->attributes[BlockOffset(a)] &= static_cast<uint16_t>(~agdi::kAttrValid);
  }
}

void InvalidateAfterRun(MemoryCache& cache, RegisterState& registers) {
  registers.registerCacheValid = false;
  // The whole internal RAM: a program changes DATA below 0x80 as well.
  InvalidateRange(cache, agdi::TagAddress(agdi::kSpaceIdata, 0), 256);
  // The XDATA range is bank 0's 64 KiB, block 0x100. SFR bytes in block 0x200 are left alone,
  // because reads there never come from the cache.
  InvalidateRange(cache, agdi::TagAddress(agdi::kSpaceXdata, 0), 0x10000);
}

uint32_t MemAcc(DriverState& s, uint32_t code, uint8_t* buffer, void* addressRecord,
                uint32_t length) {
  // While the target runs or after a loss, the host is told it is busy. Without a window, a port
  // or a record, the call is ignored and answers 0.
  if (s.run.targetRunning || s.link.lostConnection)
    return agdi::kBusy;
  if (!s.host.parentWindow || !s.link.debugPort || !addressRecord)
    return 0;
  uint32_t address = agdi::Read<uint32_t>(addressRecord, agdi::kMemAddressOffset);
  uint32_t value = 0;
  uint32_t result = 0;
  switch (code) {
  case agdi::kMemRead:
    // No buffer: nothing to read into, and nothing to fill.
    if (buffer)
      ReadTargetMemory(s.memory, s.link, s.config.Mcu, address, buffer, length);
    break;
  case agdi::kMemWrite:
    value = WriteTargetMemory(s.memory, s.registers, s.link, s.config.Mcu, address, buffer, length);
    // Any nonzero WriteTargetMemory result, which means nothing was sent, becomes kMemNoSpace, and
    // the value is also written back to the record.
    result = value != 0 ? agdi::kMemNoSpace : 0;
    break;
  case agdi::kMemWriteCode:
    value = WriteTargetMemory(s.memory, s.registers, s.link, s.config.Mcu,
                              agdi::TagAddress(agdi::kSpaceCode, address), buffer, length);
    result = value != 0 ? agdi::kMemNoSpace : 0;
    break;
  case agdi::kMemReadCode:
    if (buffer)
      ReadTargetMemory(s.memory, s.link, s.config.Mcu, agdi::TagAddress(agdi::kSpaceCode, address),
                       buffer, length);
    break;
  default:
    // Unknown codes return before the record is written or the connection is checked.
    return agdi::kUnknownCode;
  }
  agdi::Write<uint32_t>(addressRecord, agdi::kMemResultOffset, value);
  LostConnectionCheck(s);
  return result;
}

uint32_t MemAtt(DriverState& s, uint32_t code, uint32_t value, void* rangeRecord) {
  if (s.run.targetRunning || s.link.lostConnection)
    return agdi::kBusy;
  if (!rangeRecord)
    return 0;
  uint32_t address = agdi::Read<uint32_t>(rangeRecord, agdi::kRangeAddressOffset);
  if (code == agdi::kMemAttSet) {
    uint32_t count = agdi::Read<uint32_t>(rangeRecord, agdi::kRangeCountOffset);
    // A value of 0 stands for read, write and execute together.
    uint16_t attribute = value == 0 ? agdi::kAttrRead | agdi::kAttrWrite | agdi::kAttrExecute
                                    : static_cast<uint16_t>(value);
    // The offset is the address's place in its 64 KiB block, where its
    // attribute pointer points too.
    SetAttributes(s.memory, address, address & 0xFFFF, count, attribute);
    agdi::Write<uint32_t>(rangeRecord, agdi::kRangeSecondOffset, 0);
    LostConnectionCheck(s);
  } else if (code == agdi::kMemAttPointer) {
    // The answer overwrites the address field with the attribute pointer, which is null when the
    // block is not allocated.
    agdi::Write<void*>(rangeRecord, agdi::kRangeAddressOffset, AttributeOf(s.memory, address));
  }
  return 0;
}

} // namespace vantor
