#pragma once
// The device model of one connection, built by Configure and shared by the
// debug port, the programming port and the loaders.
#include <cstdint>
#include <memory>
#include <vector>

#include "MemoryAreas.h"

struct DeviceContext {
  DeviceContext(Request* module, uint32_t xramSize, uint8_t bpCount)
      : requestModule(module), sfrRam(module, &probe::kSfrArea, 128),
        dataRam(module, &probe::kDataArea, 128), idataRam(module, &probe::kIdataArea, 256),
        xdataRam(module, &probe::kXdataArea, xramSize), breakpointCount(bpCount),
        breakpoints(size_t{bpCount} + 1, 0) {}

  Request* requestModule;
  portwright::Ram sfrRam;
  portwright::Ram dataRam;
  portwright::Ram idataRam;
  portwright::Ram xdataRam;
  std::unique_ptr<portwright::Rom> codeArea; // a Flash or an MTP, or none
  std::unique_ptr<portwright::Rom> optionFirst;
  std::unique_ptr<portwright::Rom> optionSecond;
  std::unique_ptr<portwright::Rom> eepromArea;
  uint8_t breakpointCount;
  uint8_t targetStatus[7] = {};
  std::vector<uint32_t> breakpoints;
  uint8_t encrypted = 0;
  uint8_t encryptionStatus[4] = {};
};
