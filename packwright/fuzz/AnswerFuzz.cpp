// The request module behind a scripted device that answers every read with
// the next 64 bytes of the input. Whatever the "probe" sends, the caller's
// buffers (allocated to the exact size the caller states) must never be
// written or read past their end, and a read stream that succeeds must have
// filled every byte of its buffer from the answers: two runs of the same
// script over buffers prefilled differently must end with the same bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "DebugCmdProcess.h"
#include "LLDevice.h"

namespace {

class ScriptedDevice final : public LLDevice {
public:
  ScriptedDevice(const std::vector<uint8_t>& answers, bool fixEcho)
      : answers_(answers), fixEcho_(fixEcho) {}
  int32_t GetlastError() override { return lastError_; }
  bool IsLLDeviceExist() override { return true; }
  bool ReservedOp1(uint32_t) override { return false; }
  bool ReservedOp2(uint32_t) override { return false; }
  bool OpenLLDevice(uint16_t, uint16_t) override { return true; }
  bool CloseLLDevice() override { return true; }
  bool SetMaxReadWaitTime(int32_t) override { return true; }
  bool Send(const uint8_t* data, uint32_t length) override {
    if (length != 64)
      std::abort();
    if (data[1] == 1 && group_ < 0)
      group_ = data[2];
    return true;
  }
  bool Read(uint8_t* buffer, uint32_t length) override {
    if (length != 64)
      std::abort();
    if (next_ + 64 > answers_.size()) {
      lastError_ = LlReadTimeout;
      return false;
    }
    std::memcpy(buffer, answers_.data() + next_, 64);
    next_ += 64;
    // Helps the fuzzer past the echo check that ends every transaction.
    if (fixEcho_ && group_ >= 0)
      buffer[2] = static_cast<uint8_t>(group_ & ~0x10);
    lastError_ = LlOk;
    return true;
  }

private:
  const std::vector<uint8_t>& answers_;
  bool fixEcho_;
  size_t next_ = 0;
  int group_ = -1;
  int32_t lastError_ = 0;
};

struct Call {
  int op;
  uint8_t group, command;
  uint32_t address, length, unit;
};

// Runs the request once over a fresh module and device; the buffer is
// prefilled with `fill`. Returns the call's result and the buffer.
bool RunOnce(const Call& r, const std::vector<uint8_t>& answers, bool fixEcho, uint8_t fill,
             std::vector<uint8_t>* out) {
  ScriptedDevice device(answers, fixEcho);
  DebugCmdProcess module;
  module.Request_DeviceInit(&device);
  module.ResetWRUnitSize(r.unit);
  // Exactly the caller's size, so the sanitizer sees any access past it.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[r.length]);
  std::memset(buffer.get(), fill, r.length);
  bool ok = false;
  switch (r.op) {
  case 0:
    ok = module.ReadStream(r.group, r.command, buffer.get(), r.address, r.length);
    break;
  case 1:
    ok = module.ReadCmd_bytes(r.group, r.command, buffer.get(), r.length);
    break;
  case 2: {
    auto word = std::make_unique<uint16_t>(0);
    ok = module.ReadCmd_statcode(r.group, r.command, word.get());
    break;
  }
  case 3:
    ok = module.WriteStream(r.group, r.command, buffer.get(), r.address, r.length);
    break;
  case 4:
    ok = module.WriteCmd_bytes(r.group, r.command, buffer.get(), r.length);
    break;
  default: {
    auto word = std::make_unique<uint16_t>(0x1234);
    ok = module.WriteCmd_statcode(r.group, r.command, word.get());
  }
  }
  if (ok && module.GetLastError() == RequestReset)
    std::abort(); // success with the reset flag set
  out->assign(buffer.get(), buffer.get() + r.length);
  return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  static constexpr uint32_t kUnits[] = {0, 1, 7, 59, 60, 61, 64, 256, 300};
  Call r;
  r.op = in.ConsumeIntegralInRange<int>(0, 5);
  r.group = in.PickValueInArray<uint8_t>({0xF3, 0xF4, 0xF5, 0x00, 0xFF});
  r.command = in.ConsumeIntegral<uint8_t>();
  r.address = in.ConsumeIntegral<uint32_t>();
  r.length = in.ConsumeIntegralInRange<uint32_t>(0, 1200);
  r.unit = in.PickValueInArray(kUnits);
  const bool fixEcho = in.ConsumeBool();
  const std::vector<uint8_t> answers = in.ConsumeRemainingBytes<uint8_t>();

  std::vector<uint8_t> zeros, ones;
  const bool first = RunOnce(r, answers, fixEcho, 0x00, &zeros);
  const bool second = RunOnce(r, answers, fixEcho, 0xFF, &ones);
  if (first != second)
    std::abort(); // the same script must give the same outcome
  if (r.op == 0 && first && zeros != ones) {
    std::fprintf(stderr, "a successful read stream left bytes the probe did not send\n");
    std::abort();
  }
  return 0;
}
