#pragma once
// A small IDE stand-in for the driver's tests: loads a Vantor8051 by file
// name, binds a host window, the callback, the breakpoint list and the
// current-PC variable, and records what the driver sends back.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AgdiHost.h"
#include "platform/HostWindow.h"
#include "platform/Module.h"

namespace drivertest {

constexpr uint32_t kMessageNumber = 0x0400 + 0x155;

struct Segment {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

class DriverHost {
public:
  explicit DriverHost(const std::string& modulePath);
  ~DriverHost();

  bool Loaded() const { return module_ && init; }

  // AG_Init 0x0307 (menu), 0x030A, 0x030E, 0x030F, 0x0311, 0x0312, and 0x0308
  // when debug is asked for.
  void Bind(bool debug);
  uint32_t Start() { return init(agdi::kInitStart, nullptr); }
  uint32_t End() { return init(agdi::kInitEnd, nullptr); }
  uint32_t Download() { return init(agdi::kInitDownload, nullptr); }

  // What the host serves.
  std::string deviceText = "Kyra 8051 series";
  std::string mcuName = "KYRAM1";
  std::vector<Segment> segments;

  // Breakpoints of the host's list, in list order.
  void* AddBreakpoint(uint32_t address, uint32_t type = agdi::kBpTypeAddress, bool enabled = true,
                      uint32_t count = 1, const char* command = nullptr);
  void ClearBreakpoints();

  // Memory and registers through the exports.
  uint32_t Read(uint32_t address, uint8_t* buffer, uint32_t length, uint32_t* value = nullptr);
  uint32_t Write(uint32_t address, const uint8_t* buffer, uint32_t length,
                 uint32_t* value = nullptr);
  std::vector<uint8_t> ReadBytes(uint32_t address, uint32_t length, uint8_t fill = 0xCC);
  uint32_t SetAttributes(uint32_t address, uint32_t count, uint32_t value = 0);
  uint16_t* Attribute(uint32_t address);

  // What the driver sent, after the window has handled everything posted.
  struct Seen {
    std::vector<std::string> texts;         // wParam 12
    std::vector<std::string> downloadTexts; // wParam 6
    int lostNotices = 0;                    // wParam 5
    std::vector<agdi::SerialRecord> serial; // wParam 3
    std::vector<uint32_t> progressJobs;
    std::vector<std::string> commandTexts; // callback 4
    int registerViews = 0;
  };
  Seen Take();
  std::string AllText(); // texts and download texts joined, in arrival order

  agdi::RegisterViewDescription* registerView = nullptr;
  uint32_t currentPc = 0;
  void* menu = nullptr;
  void* debugFunction = nullptr;

  // The exports.
  agdi::AG_InitFn init = nullptr;
  agdi::AG_MemAccFn memAcc = nullptr;
  agdi::AG_MemAttFn memAtt = nullptr;
  agdi::AG_RegAccFn regAcc = nullptr;
  agdi::AG_AllRegFn allReg = nullptr;
  agdi::AG_BpInfoFn bpInfo = nullptr;
  agdi::AG_BreakFuncFn breakFunc = nullptr;
  agdi::AG_GoStepFn goStep = nullptr;
  agdi::AG_HistFuncFn histFunc = nullptr;
  agdi::AG_SerialFn serialFn = nullptr;
  agdi::DllUv3CapFn dllUv3Cap = nullptr;
  agdi::EnumUv351Fn enumUv351 = nullptr;

private:
  static void* Callback(uint32_t code, void* argument);
  intptr_t OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

  platform::ModuleHandle module_ = nullptr;
  std::unique_ptr<platform::HostWindow> window_;
  std::mutex mutex_;
  Seen seen_;
  std::string allText_;
  std::vector<std::unique_ptr<uint8_t[]>> records_;
  void* listHead_ = nullptr;
  std::vector<std::unique_ptr<std::string>> commandStore_;
  agdi::SegmentRecord segmentRecord_{};
  size_t nextSegment_ = 0;
};

} // namespace drivertest
