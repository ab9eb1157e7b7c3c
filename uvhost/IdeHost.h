#pragma once
// The IDE's side of the driver connection: the window, message number,
// callback, breakpoint list and current-PC variable it binds; the answers to
// the driver's callbacks (device information, flash segments, progress,
// register view, breakpoint commands); the window messages it receives
// (printed text, serial data, connection lost); and the export calls in the
// order the IDE makes them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AgdiHost.h"
#include "Breakpoints.h"
#include "DriverLibrary.h"
#include "Output.h"
#include "hexfile/IntelHex.h"
#include "platform/HostWindow.h"

namespace uvhost {

struct HostSettings {
  std::string mcu;                             // at byte 64 of the device information
  std::string deviceText = "Kyra 8051 series"; // at byte 0
};

struct RunOutcome {
  uint32_t result = 0;   // AG_GoStep's
  bool stopSent = false; // the second thread sent the stop request
  uint32_t stopResult = 0;
  bool lost = false;
  uint32_t pc = 0; // the current-PC variable afterwards (tagged)
};

struct RegisterItem {
  std::string name;
  std::string text;
  uint16_t number = 0;
  bool changed = false;
};

class IdeHost {
public:
  // One host per process: the driver's callback has no context argument.
  IdeHost(const DriverExports& driver, Output& output, HostSettings settings);
  ~IdeHost();
  IdeHost(const IdeHost&) = delete;
  IdeHost& operator=(const IdeHost&) = delete;

  // The window and the bindings (0x030A, 0x0311, 0x0312, 0x030E, 0x030F),
  // then the menu (0x0307). False when no window could be made.
  bool Bind(std::string* error);

  // --- Connection ----------------------------------------------------------------
  uint32_t Start(bool debug); // 0x0308 when debugging, then 0x0100
  uint32_t Download();        // 0x0314 with the program's segments
  uint32_t Reset();           // 0x040D
  uint32_t End();             // 0x040C
  bool Started() const { return started_; }
  bool Debugging() const { return debugging_; }
  // Calls the function of the driver's menu entry with this text.
  bool CallMenu(const std::string& text, std::string* error);
  std::vector<std::string> MenuEntries() const;

  void SetProgram(std::vector<hexfile::Segment> segments);
  // DllUv3Cap (code); nullopt when the driver does not export it.
  std::optional<uint32_t> Capability(uint32_t code);

  // --- Execution (AG_GoStep) ----------------------------------------------------------
  // stopAfterMs > 0: a second thread sends the stop request that long after
  // the call began, if it still blocks.
  RunOutcome Run(uint32_t code, uint32_t count, std::optional<uint32_t> until,
                 uint32_t stopAfterMs);
  uint32_t Stop();
  uint32_t CurrentPc() const { return currentPc_; }

  // --- Memory and registers ---------------------------------------------------------------
  // AG_MemAcc; the status is the second word of the address record.
  uint32_t MemAcc(uint32_t code, uint32_t address, uint8_t* buffer, uint32_t length,
                  uint32_t* status);
  uint32_t RegAcc(uint32_t code, uint32_t number, uint32_t* value);
  uint32_t AllReg(uint32_t code);
  bool HasRegisterView() const { return view_.items != nullptr; }
  // Getter with refresh, then each item; the items with a name.
  std::vector<RegisterItem> ReadRegisterView();
  // The setter of the item with this name; false when there is no such item.
  bool WriteRegisterView(const std::string& name, uint32_t value, uint32_t* result);

  // --- Breakpoints -------------------------------------------------------------------
  BreakpointList& Breakpoints() { return breakpoints_; }
  // The IDE's calls around its own list changes; each returns the driver's
  // answer (AG_BreakFunc's record, or null).
  void* BreakFunc(uint32_t code, Breakpoint& bp);
  uint32_t BpInfo(uint32_t code, uint32_t address);

  // Handles what the driver posted so far; true when it declared the
  // connection lost since the last call (the connection is then gone).
  bool TakeLostNotice();

private:
  static void* CallbackEntry(uint32_t code, void* argument);
  void* Callback(uint32_t code, void* argument);
  intptr_t OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
  void* NextSegment(const void* previous);

  const DriverExports& driver_;
  Output& output_;
  HostSettings settings_;
  std::unique_ptr<platform::HostWindow> window_;
  uint32_t messageNumber_;
  BreakpointList breakpoints_;
  uint32_t currentPc_ = 0;
  void* menu_ = nullptr;
  void* debugFunction_ = nullptr;
  bool started_ = false;
  bool debugging_ = false;
  std::atomic<bool> lost_{false};

  std::vector<hexfile::Segment> program_;
  std::vector<agdi::SegmentRecord> segments_; // ends with a length-0 record

  agdi::RegisterViewDescription view_{};
  std::vector<uint8_t> deviceInfo_;
};

} // namespace uvhost
