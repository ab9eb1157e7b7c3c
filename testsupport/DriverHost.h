#pragma once
// A small IDE stand-in for the driver's tests: the host library (agdihost)
// binding a Vantor8051 loaded by file name, with the driver's exports at
// hand for calls the tests make themselves, and a record of what the
// driver sent back.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AgdiHost.h"
#include "agdihost/DriverModule.h"
#include "agdihost/Host.h"
#include "agdihost/Observer.h"

namespace drivertest {

constexpr uint32_t kMessageNumber = 0x0400 + 0x155;

struct Segment {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

class DriverHost : private agdihost::Observer {
public:
  explicit DriverHost(const std::string& modulePath);
  ~DriverHost();

  bool Loaded() const { return module_.Loaded() && init; }

  // The host's bindings (window, message number, callback, breakpoint list,
  // current-PC variable, menu), and 0x0308 when debug is asked for.
  void Bind(bool debug);
  uint32_t Start();
  uint32_t End() { return host_->End().result; }
  // 0x0314 with `segments` as the host's flash segments.
  uint32_t Download();

  // What the host serves.
  std::string deviceText = "Kyra 8051 series";
  std::string mcuName = "KYRAM1";
  std::vector<Segment> segments;

  // Breakpoints of the host's list, in list order, put there without the
  // driver being told (the driver walks the list itself).
  void* AddBreakpoint(uint32_t address, uint32_t type = agdi::kBpTypeAddress, bool enabled = true,
                      uint32_t count = 1, const char* command = nullptr);
  void ClearBreakpoints();

  // Memory and attributes through the host library.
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

  agdihost::Host& Host() { return *host_; }

  agdi::RegisterViewDescription* registerView = nullptr;
  void* menu = nullptr;
  void* debugFunction = nullptr;

  // The exports, as the host library resolved them.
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
  std::unique_ptr<agdihost::Host> LoadAndMakeHost(const std::string& modulePath);
  // Observer
  void DriverText(std::string_view text, bool duringDownload) override;
  void ProgressBegin(const std::string&) override;
  void ProgressSet(uint32_t) override;
  void ProgressEnd() override;
  void ConnectionLost() override;
  void Serial(const agdi::SerialRecord& record) override;
  void CommandText(const std::string& text, bool fromDriver) override;
  void RegisterViewGiven() override;

  agdihost::DriverModule module_;
  std::unique_ptr<agdihost::Host> host_;
  std::mutex mutex_;
  Seen seen_;
  std::string allText_;

public:
  // The host's current-PC variable (AG_Init 0x030F).
  uint32_t& currentPc;
};

// The staged driver for a whole test suite (from SetUpTestSuite, deleted in
// TearDownTestSuite), with the current folder moved to a fresh temporary one
// named after tempName: the driver keeps its settings file below it.
DriverHost* NewSuiteDriverHost(const std::string& tempName);

} // namespace drivertest
