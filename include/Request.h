#pragma once
#include <cstdint>

class LLDevice;

// The request module's own error: the last transaction failed and the
// protocol was reset.
constexpr int32_t RequestReset = -15;

// Request module of Packwright. The slot order is the contract with every
// caller in other modules; the module is destroyed only by
// ReleseRequestModule, hence no virtual destructor here.
class Request {
public:
  virtual bool SetRequestWaitTime(int32_t ms) = 0;       // 0
  virtual bool ResetRequest() = 0;                       // 1
  virtual int32_t GetLastError() = 0;                    // 2
  virtual bool Request_DeviceInit(LLDevice* device) = 0; // 3
  virtual bool WriteStream(uint32_t group, uint32_t command, const uint8_t* buffer,
                           uint32_t address, uint32_t length) = 0; // 4
  virtual bool WriteCmd_bytes(uint32_t group, uint32_t command, const uint8_t* bytes,
                              uint32_t count) = 0; // 5
  virtual bool WriteCmd_statcode(uint32_t group, uint32_t command,
                                 const uint16_t* word) = 0;    // 6
  virtual bool WriteCmd(uint32_t group, uint32_t command) = 0; // 7
  virtual bool ReadStream(uint32_t group, uint32_t command, uint8_t* buffer, uint32_t address,
                          uint32_t length) = 0; // 8
  virtual bool ReadCmd_bytes(uint32_t group, uint32_t command, uint8_t* buffer,
                             uint32_t count) = 0;                                      // 9
  virtual bool ReadCmd_statcode(uint32_t group, uint32_t command, uint16_t* word) = 0; // 10
  virtual bool ReadCmd(uint32_t group, uint32_t command) = 0;                          // 11
  virtual void ResetWRUnitSize(uint32_t size) = 0;                                     // 12
  virtual uint8_t GetBGTaskProgress() = 0;                                             // 13

protected:
  ~Request() = default;
};

using GetRequestModuleFn = Request* (*)();
using ReleseRequestModuleFn = void (*)();
