#pragma once
#include <cstddef>
#include <cstdint>

// Memory type of the code and option areas.
enum McuMemoryType : int32_t { MemNone = 0, MemFlash = 1, MemMtp = 2 };
// Write unit of the code memory.
enum McuAlignMode : int32_t { AlignByte = 0, AlignHalfword = 1, AlignWord = 2 };

// One MCU model as its description file states it. Handed across modules as
// twelve 32-bit values in this order.
struct McuDescription {
  int32_t CodeType = MemFlash;
  int32_t OptionType = MemFlash;
  int32_t DebugID = 0;
  int32_t ProgID = 0;
  int32_t BpNum = 0;
  int32_t AlignMode = AlignByte;
  int32_t SectionSize = 0;
  int32_t XramSize = 0;
  int32_t CodeSize = 0; // bytes (the file gives KiB)
  int32_t OptionSize = 0;
  int32_t EepromSize = 0;
  int32_t RomDefaultValue = 0xFF;
};
static_assert(sizeof(McuDescription) == 48);
static_assert(offsetof(McuDescription, RomDefaultValue) == 44);
