#pragma once
// The device work behind Hidwire's LLDevice: finds the probe among the HID
// interfaces (and the virtual probe endpoints named in PROBEX_VIRTUAL) and
// moves 64-byte payloads as 65-byte reports with report ID 0.
#include <cstdint>

#include "platform/HidDevice.h"
#include "platform/ProbeClaim.h"

class USBHID {
public:
  constexpr USBHID() = default;
  USBHID(const USBHID&) = delete;
  USBHID& operator=(const USBHID&) = delete;
  // Handles still open when the library goes away are closed.
  ~USBHID();

  // Slot order of the original class: SetMaxReadWaitTime sits before
  // CloseLLDevice here, unlike LLDevice.
  virtual uint32_t GetSendReportSize() { return 64; }
  virtual uint32_t GetReadReportSize() { return 64; }
  virtual int32_t GetlastError() { return lastError; }
  virtual bool IsLLDeviceExist();
  virtual bool OpenLLDevice(uint16_t vendor, uint16_t product);
  virtual bool SetMaxReadWaitTime(int32_t ms);
  virtual bool CloseLLDevice();
  virtual bool Send(const uint8_t* data, uint32_t length);
  virtual bool Read(uint8_t* buffer, uint32_t length);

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
  uint8_t reportSize = 64;
  int32_t readWaitMs = 2000;
  platform::HidPort* lookupHandle = nullptr;
  platform::HidPort* ioHandle = nullptr;
  int32_t lastError = 0;
  wchar_t devicePath[kPathCapacity] = {};
  // Held from a successful look-up until the device is closed.
  platform::ProbeClaim* claim = nullptr;
};
