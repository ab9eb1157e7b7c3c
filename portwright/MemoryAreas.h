#pragma once
// The memory areas of the MCU: each pairs a required image (what the chip
// must hold) with a read-back image (what was last read from it) and knows
// the probe commands that move its bytes.
#include <cstdint>
#include <vector>

#include "McuDescription.h"
#include "MemoryImage.h"
#include "ProbeProtocol.h"

class Request;

namespace portwright {

class Memory {
public:
  Memory(uint32_t start, uint32_t size, uint8_t fill, int32_t alignMode);

  // The required image's segments for the area's alignment.
  std::vector<ImageSegment> RequiredSegments();
  // The read-back image takes the required image's ranges; its segments point
  // into the read-back buffer, so a read into them lands in place.
  std::vector<ImageSegment> ReadBackSegments();
  // Compares both images over the required ranges; at the first difference
  // stores its address and returns false.
  bool Compare(uint32_t* mismatch);
  // Bytes of the required image's ranges, unaligned.
  uint32_t ByteCount() const;
  // Sets every read-back byte to the complement of the required byte, so a
  // byte that the next read does not deliver can never verify.
  void RefillReadBack();

  MemoryImage required;
  MemoryImage readBack;
  int32_t alignMode;

private:
  std::vector<ImageSegment> SegmentsOf(MemoryImage& image);
};

// A directly accessed data-memory area; its transfers never touch the images.
class Ram : public Memory {
public:
  Ram(Request* module, const probe::RamCommandTable* table, uint32_t size);
  bool Write(uint32_t address, const uint8_t* buffer, uint32_t length);
  bool Read(uint32_t address, uint8_t* buffer, uint32_t length);
  bool Sync();

  Request* requestModule;
  const probe::RamCommandTable* commands;
};

// A programmable area: code memory, option area or EEPROM.
class Rom : public Memory {
public:
  Rom(Request* module, const probe::AreaCommandTable* table, uint32_t size, uint8_t fill,
      int32_t alignMode);
  // Flash and MTP areas are held as Rom.
  virtual ~Rom() = default;
  bool WriteRanges();
  bool WriteSpan();
  bool WriteWhole();
  bool ReadRanges();
  bool ReadSpan();
  bool ReadWhole();
  bool DebugWriteRanges();
  bool DebugReadRanges();
  bool DebugReadWhole();
  bool DebugFetchWhole();

  Request* requestModule;
  uint8_t locked = 0;
  uint8_t relock = 0;
  uint32_t startAddress;
  uint32_t size;
  uint8_t lockStatus[4] = {};
  const probe::AreaCommandTable* commands;

private:
  bool WriteSegments(uint8_t group, uint8_t begin, uint8_t data, uint8_t end,
                     const std::vector<ImageSegment>& segments);
  bool ReadSegments(uint8_t group, uint8_t begin, uint8_t data, uint8_t end,
                    const std::vector<ImageSegment>& segments);
};

// Code memory or option area in Flash: erase-all also unlocks the chip.
class Flash : public Rom {
public:
  Flash(Request* module, const probe::AreaCommandTable* table, uint32_t size, uint8_t fill,
        int32_t alignMode)
      : Rom(module, table, size, fill, alignMode) {}
};

// Code memory or option area in one-time-programmable memory; its images are
// always filled with 0xFF.
class MTP : public Rom {
public:
  MTP(Request* module, const probe::AreaCommandTable* table, uint32_t size, int32_t alignMode)
      : Rom(module, table, size, 0xFF, alignMode) {}
};

} // namespace portwright
