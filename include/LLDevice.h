#pragma once
#include <cstdint>

// Last-error codes of the low-level device.
enum LLDeviceError : int32_t {
  LlOk = 0,
  LlReadTimeout = -2,
  LlBadReportId = -3,
  LlWaitFailed = -6,
  LlReadStartFailed = -7,
  LlReadIncomplete = -8,
  LlNoDevice = -10,
  LlWriteFailed = -11,
  LlCloseFailed = -14,
};

// The probe's USB IDs.
constexpr uint16_t kProbexVendorId = 0x1D7F;
constexpr uint16_t kProbexProductId = 0x0002;     // running its firmware
constexpr uint16_t kProbexBootProductId = 0x0001; // waiting for firmware / previous generation

// Low-level device of Hidwire. Callers in other modules call through this slot
// order, so nothing may be added or moved; there is deliberately no virtual
// destructor (the object belongs to Hidwire and is never freed by a caller).
class LLDevice {
public:
  virtual int32_t GetlastError() = 0;                                   // 0
  virtual bool IsLLDeviceExist() = 0;                                   // 1
  virtual bool ReservedOp1(uint32_t value) = 0;                         // 2
  virtual bool ReservedOp2(uint32_t value) = 0;                         // 3
  virtual bool OpenLLDevice(uint16_t vendorId, uint16_t productId) = 0; // 4
  virtual bool CloseLLDevice() = 0;                                     // 5
  virtual bool Send(const uint8_t* data, uint32_t length) = 0;          // 6
  virtual bool Read(uint8_t* buffer, uint32_t length) = 0;              // 7
  virtual bool SetMaxReadWaitTime(int32_t ms) = 0;                      // 8

protected:
  ~LLDevice() = default;
};

using GetLLDeviceFn = LLDevice* (*)();
// The probes Hidwire can see, one a line (path, product ID, free or busy),
// into a caller's buffer of capacity bytes; returns the whole list's length.
using ListLLDevicesFn = uint32_t (*)(char* buffer, uint32_t capacity);
// Chooses the probe the next OpenLLDevice opens (a number or a path).
using SelectLLDeviceFn = void (*)(const char* choice);
