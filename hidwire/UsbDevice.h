/*
 * Adapts USBHID to the LLDevice interface so Hidwire can hand out one object; the two reserved
 * operations report false without touching the USBHID.
 */
#pragma once
#include "LLDevice.h"
#include "USBHID.h"

// The LLDevice that Hidwire hands out: forwards every operation to its USBHID.
class UsbDevice final : public LLDevice {
public:
  // constexpr so Hidwire.cpp can build the object with constinit, before any code runs.
  constexpr UsbDevice() = default;

  int32_t GetlastError() override { return hid.GetlastError(); }
  bool IsLLDeviceExist() override { return hid.IsLLDeviceExist(); }
  bool ReservedOp1(uint32_t) override { return false; }
  bool ReservedOp2(uint32_t) override { return false; }
  bool OpenLLDevice(uint16_t vendorId, uint16_t productId) override {
    return hid.OpenLLDevice(vendorId, productId);
  }
  bool CloseLLDevice() override { return hid.CloseLLDevice(); }
  bool Send(const uint8_t* data, uint32_t length) override { return hid.Send(data, length); }
  bool Read(uint8_t* buffer, uint32_t length) override { return hid.Read(buffer, length); }
  bool SetMaxReadWaitTime(int32_t ms) override { return hid.SetMaxReadWaitTime(ms); }

private:
  USBHID hid;
};
