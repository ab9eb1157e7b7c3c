#pragma once
#include <cstddef>
#include <cstdint>

// The user's download options. Portwright copies this record as a 1024-byte
// block and reads it by byte offset, so the layout below is fixed; the
// reserved bytes are always zero.
struct FlashDownloadSettings {
  int32_t VDD = 1; // IC Power index: 0 "3.3V", 1 "5V"
  uint8_t reserved4 = 0;
  bool Erase_Full_Chip = true;
  bool Erase_Sectios = false;
  bool Do_Not_Erase = false;
  bool Erase_Full_Eeprom = false;
  bool EEDo_Not_Erase = true;
  bool Program = true;
  bool Verify = true;
  bool Reset_and_Run = true;
  uint8_t reserved13[3] = {};
  int32_t Clkfrequency = 0; // Port Speed index: 0 "Full Speed", 1 "Low Speed"
  uint8_t reserved20[600] = {};
  bool Info_enable = false;
  uint8_t reserved621[403] = {};
};

static_assert(sizeof(bool) == 1);
static_assert(sizeof(FlashDownloadSettings) == 1024);
static_assert(offsetof(FlashDownloadSettings, VDD) == 0);
static_assert(offsetof(FlashDownloadSettings, Erase_Full_Chip) == 5);
static_assert(offsetof(FlashDownloadSettings, Erase_Sectios) == 6);
static_assert(offsetof(FlashDownloadSettings, Do_Not_Erase) == 7);
static_assert(offsetof(FlashDownloadSettings, Erase_Full_Eeprom) == 8);
static_assert(offsetof(FlashDownloadSettings, EEDo_Not_Erase) == 9);
static_assert(offsetof(FlashDownloadSettings, Program) == 10);
static_assert(offsetof(FlashDownloadSettings, Verify) == 11);
static_assert(offsetof(FlashDownloadSettings, Reset_and_Run) == 12);
static_assert(offsetof(FlashDownloadSettings, Clkfrequency) == 16);
static_assert(offsetof(FlashDownloadSettings, Info_enable) == 620);
