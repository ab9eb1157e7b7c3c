#pragma once
// The device work behind Hidwire's LLDevice: finds the probe among the HID
// interfaces (and the virtual probe endpoints named in PROBEX_VIRTUAL) and
// moves 64-byte payloads as 65-byte reports with report ID 0.
#include <cstdint>

#include "platform/HidDevice.h"

class USBHID {
public:
  constexpr USBHID() = default;
  USBHID(const USBHID&) = delete;
  USBHID& operator=(const USBHID&) = delete;
  // Handles still open when the library goes away are closed.
  ~USBHID();

  int32_t GetlastError() const { return lastError; }
  bool IsLLDeviceExist();
  bool OpenLLDevice(uint16_t vendor, uint16_t product);
  bool SetMaxReadWaitTime(int32_t ms);
  bool CloseLLDevice();
  bool Send(const uint8_t* data, uint32_t length);
  bool Read(uint8_t* buffer, uint32_t length);

  // Longest wait for one report write to complete. A HID interrupt report
  // goes out within milliseconds; a write that takes this long means the
  // device or endpoint no longer takes reports.
  static constexpr int kWriteWaitMs = 5000;
  static constexpr uint32_t kPathCapacity = 1024; // characters, terminator included

private:
  bool LookUp();
  bool WriteReport(const uint8_t* payload);
  bool ReadReport(uint8_t* payload);

  uint16_t vendorId = 0;
  uint16_t productId = 0;
  int32_t readWaitMs = 2000;
  platform::HidPort* lookupHandle = nullptr;
  platform::HidPort* ioHandle = nullptr;
  int32_t lastError = 0;
  wchar_t devicePath[kPathCapacity] = {};
};
