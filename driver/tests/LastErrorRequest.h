#pragma once
// A request module for the driver's in-process tests: it only answers the last
// error, which the driver's error report reads; every transaction fails.
#include <atomic>
#include <cstdint>

#include "Request.h"

namespace drivertest {

class LastErrorRequest final : public Request {
public:
  std::atomic<int32_t> code{0};
  bool SetRequestWaitTime(int32_t) override { return true; }
  bool ResetRequest() override { return true; }
  int32_t GetLastError() override { return code; }
  bool Request_DeviceInit(LLDevice*) override { return true; }
  bool WriteStream(uint32_t, uint32_t, const uint8_t*, uint32_t, uint32_t) override {
    return false;
  }
  bool WriteCmd_bytes(uint32_t, uint32_t, const uint8_t*, uint32_t) override { return false; }
  bool WriteCmd_statcode(uint32_t, uint32_t, const uint16_t*) override { return false; }
  bool WriteCmd(uint32_t, uint32_t) override { return false; }
  bool ReadStream(uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t) override { return false; }
  bool ReadCmd_bytes(uint32_t, uint32_t, uint8_t*, uint32_t) override { return false; }
  bool ReadCmd_statcode(uint32_t, uint32_t, uint16_t*) override { return false; }
  bool ReadCmd(uint32_t, uint32_t) override { return false; }
  void ResetWRUnitSize(uint32_t) override {}
  uint8_t GetBGTaskProgress() override { return 0; }
};

} // namespace drivertest
