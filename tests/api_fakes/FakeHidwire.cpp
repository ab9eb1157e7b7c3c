// Fake transport: records the device operations the programming API forwards.
#include "FakeLog.h"
#include "LLDevice.h"
#include "ModuleExport.h"

namespace {

// Gives fixed answers: no device exists, the last error is -8, and Read fills bytes 0xA0, 0xA1,
// ... but reports failure. A test can therefore see whether a caller used data from a failed read.
class FakeDevice final : public LLDevice {
public:
  int32_t GetlastError() override {
    fake::Log("GetlastError");
    return -8;
  }
  bool IsLLDeviceExist() override {
    fake::Log("IsLLDeviceExist");
    return false;
  }
  bool ReservedOp1(uint32_t) override { return false; }
  bool ReservedOp2(uint32_t) override { return false; }
  bool OpenLLDevice(uint16_t vendorId, uint16_t productId) override {
    fake::Log("OpenLLDevice " + fake::Hex(vendorId, 4) + " " + fake::Hex(productId, 4));
    // The open is logged before the answer is decided, so failed opens appear in the log too.
    return fake::Env("PROBEX_FAKE_OPEN") != "fail";
  }
  bool CloseLLDevice() override {
    fake::Log("CloseLLDevice");
    return true;
  }
  bool Send(const uint8_t* data, uint32_t length) override {
    fake::Log("Send " + fake::HexBytes(data, length));
    return true;
  }
  bool Read(uint8_t* buffer, uint32_t length) override {
    fake::Log("Read " + std::to_string(length));
    for (uint32_t i = 0; i < length; ++i)
      buffer[i] = static_cast<uint8_t>(0xA0 + i);
    return false;
  }
  bool SetMaxReadWaitTime(int32_t ms) override {
    fake::Log("SetMaxReadWaitTime " + std::to_string(ms));
    return true;
  }
};

// One static device. GetLLDevice returns the same instance on every call, for the whole time the
// library is loaded.
FakeDevice device;

} // namespace

PROBEX_EXPORT LLDevice* GetLLDevice() {
  fake::Log("GetLLDevice");
  return &device;
}
