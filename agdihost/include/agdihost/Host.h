#pragma once
// The IDE's side of a driver connection, for every program that plays the
// IDE's part (uvhost, the driver tests' host, the driver benchmark): it
// binds what the IDE binds (window, message number, callback, breakpoint
// list, current-PC variable, menu), answers the driver's callbacks and
// window messages, writes and reads the shared records, keeps the
// breakpoint list and calls the exports in the IDE's order. Front ends
// speak intent to it; the AGDI codes stay in here.
//
// Threads. One driver call at a time, as the IDE makes them from its one
// thread: every export call but the stop request holds the host's call lock.
// Stop() takes no lock, so another thread can stop a Run()/Step() that
// blocks. The driver walks the breakpoint records from its run thread while
// it holds no lock of ours, so the records change only under the call lock:
// a breakpoint change asked for while a call (a run) holds it is queued and
// carried out, with the driver told, by the thread that releases the lock;
// the change's result then arrives through Observer::BreakpointApplied.
// Records of removed breakpoints are freed only then too, never under a
// walking driver. Everything else (memory, registers, the breakpoint
// listing) waits for the call lock. Observer methods run inside driver calls
// and must not call the host back, breakpoint changes excepted.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AgdiHost.h"
#include "agdihost/BreakpointList.h"
#include "agdihost/DriverModule.h"
#include "agdihost/Observer.h"
#include "hexfile/IntelHex.h"
#include "platform/HostWindow.h"

namespace agdihost {

enum class Space : uint8_t {
  Code = agdi::kSpaceCode,
  Xdata = agdi::kSpaceXdata,
  Data = agdi::kSpaceData, // below 0x80 RAM, from 0x80 the SFRs
  Idata = agdi::kSpaceIdata,
  Pdata = agdi::kSpacePdata,
  Eeprom = agdi::kSpaceEeprom,
};
constexpr uint32_t Address(Space space, uint32_t offset) {
  return agdi::TagAddress(static_cast<uint8_t>(space), offset);
}

// A range the host declares to the driver (AG_MemAtt code 1), creating the
// driver's attribute block for it: without one a breakpoint in that bank is
// refused.
struct MemoryRange {
  uint32_t address = 0; // tagged
  uint32_t count = 0;
  uint16_t attributes = 0; // agdi::kAttrRead | kAttrWrite | kAttrExecute
};

struct Settings {
  std::string mcu;                             // at byte 64 of the device information
  std::string deviceText = "Kyra 8051 series"; // at byte 0
  std::string windowTitle = "IDE host";
  uint32_t messageNumber = 0x0400 + 0x0A51; // any number above the system's
  // Declared after every start with debug, before anything else (see
  // MemoryMap.h for the IDE's map of an MCU); none: the driver has only the
  // block its start prepares (CODE bank 0).
  std::vector<MemoryRange> memory;
};

// What a call came to.
enum class Status {
  Ok,
  Refused,  // the driver said no (its result is in Outcome::result)
  Lost,     // the driver declared the connection lost and released it
  Deferred, // a breakpoint change queued behind a running call (see above)
};

struct Outcome {
  Status status = Status::Ok;
  uint32_t result = 0; // the export's own result
  uint32_t value = 0;  // a memory access's result value (its record's second word)
  bool ok() const { return status == Status::Ok; }
};

enum class StopReason {
  Breakpoint,  // a breakpoint of the list (RunOutcome::breakpoint)
  Reached,     // RunUntil's address
  Stopped,     // stopped elsewhere
  Done,        // Step's instructions are done
  StopRequest, // Stop() or the time limit's stop request
  TimeLimit,   // the limit ran out between two resumed runs
  StopFailed,  // the stop request did not succeed
  Lost,
};

struct RunOutcome {
  StopReason reason = StopReason::Stopped;
  uint32_t pc = 0; // the current-PC variable afterwards (tagged)
  int breakpoint = 0;
  uint32_t stopResult = 0; // the stop request's result, when one was sent
};

struct RegisterItem {
  std::string name;
  std::string text;
  uint16_t number = 0;
  bool changed = false;
};

struct BreakpointInfo {
  int id = 0;
  uint32_t address = 0; // tagged
  uint32_t count = 1;
  uint32_t remaining = 1;
  std::string command;
  bool enabled = true;
};

class Host {
public:
  // One host per process: the driver's callback carries no context.
  Host(const DriverExports& driver, Observer& observer, Settings settings);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // The window (made at the first call) and the bindings (0x030A, 0x0311,
  // 0x0312, 0x030E, 0x030F), then the menu (0x0307). False when no window
  // could be made.
  bool Bind(std::string* error);
  const DriverExports& Exports() const { return driver_; }
  Settings& Configuration() { return settings_; }

  // --- Connection ------------------------------------------------------------------
  // The window again, 0x0308 when debugging, 0x0100; after a debug start the
  // memory map (AG_MemAtt code 1 for each range of the settings).
  Outcome Start(bool debug);
  Outcome Download(); // 0x0314 with the program's segments
  Outcome Reset();    // 0x040D
  Outcome End();      // 0x040C; the end releases everything, so no loss is reported
  bool Started() const { return started_; }
  bool Debugging() const { return debugging_; }
  // Handles what the driver posted so far; true when it declared the
  // connection lost since the last call (the connection is then gone).
  bool TakeLostNotice();

  void SetProgram(std::vector<hexfile::Segment> segments);
  std::vector<std::string> MenuEntries() const;
  // Calls the function of the driver's menu entry with this text.
  bool CallMenu(const std::string& text, std::string* error);
  // The IDE's capability calls; nullopt without DllUv3Cap. Both block until
  // their window is gone.
  std::optional<uint32_t> SetupDialog();
  std::optional<uint32_t> EepromTool();

  // --- Execution ----------------------------------------------------------------------
  // stopAfterMs > 0: a second thread sends the stop request that long after
  // the call began, if it still blocks. Run applies the IDE's hit rules: a
  // counted breakpoint runs on until its last pass, one with a command text
  // hands the text to the observer and runs on.
  RunOutcome Run(uint32_t stopAfterMs = 0);
  RunOutcome RunUntil(uint32_t address, uint32_t stopAfterMs = 0);
  RunOutcome Step(uint32_t count, uint32_t stopAfterMs = 0);
  // From any thread; the driver's result (1: stopped).
  uint32_t Stop();
  uint32_t CurrentPc() const { return currentPc_; }

  // --- Memory and registers ----------------------------------------------------------
  Outcome ReadMemory(uint32_t address, uint8_t* bytes, uint32_t n);
  Outcome ReadMemory(Space space, uint32_t offset, uint8_t* bytes, uint32_t n) {
    return ReadMemory(Address(space, offset), bytes, n);
  }
  Outcome WriteMemory(uint32_t address, const uint8_t* bytes, uint32_t n);
  Outcome WriteMemory(Space space, uint32_t offset, const uint8_t* bytes, uint32_t n) {
    return WriteMemory(Address(space, offset), bytes, n);
  }
  // AG_AllReg read: the IDE refreshes all registers before it shows them.
  Outcome ReadRegisters();
  // AG_RegAcc by register number (0-7, agdi::kRegAcc, kRegDptr, kRegPc).
  Outcome ReadRegister(uint32_t number, uint32_t* value);
  Outcome WriteRegister(uint32_t number, uint32_t value);
  // One range declared (AG_MemAtt code 1), and the attribute word of an
  // address (code 2; null when its block does not exist).
  Outcome DeclareMemory(const MemoryRange& range);
  uint16_t* AttributeWord(uint32_t address);
  bool HasRegisterView() const;
  // Getter with refresh, then each item; the items with a name.
  std::vector<RegisterItem> ReadRegisterView();
  // The setter of the item with this name; nullopt when there is no such item.
  std::optional<Outcome> WriteRegisterView(const std::string& name, uint32_t value);

  // --- Breakpoints --------------------------------------------------------------------
  // An address breakpoint; count 0 counts as 1. Ok: *id is its number.
  // Refused or Lost: it is gone again.
  Status SetBreakpoint(uint32_t address, uint32_t count, const std::string& command, int* id);
  Status RemoveBreakpoint(int id);
  Status EnableBreakpoint(int id, bool enabled);
  // The IDE's calls for the whole list (AG_BpInfo 6 and 5).
  Status RemoveAllBreakpoints();
  Status DisableAllBreakpoints();
  bool HasBreakpoint(int id);
  std::vector<BreakpointInfo> Breakpoints();
  // The driver's view of an address (AG_BpInfo 1): agdi::kAttrBreakEnabled,
  // kAttrBreakDisabled; 0 when not connected.
  uint32_t BreakpointState(uint32_t address);

  // A test host's way in: a record appended to the list (any type, any
  // count) without telling the driver, and the list emptied the same way.
  void* AddBreakpointRecord(uint32_t address, uint32_t type, bool enabled, uint32_t count,
                            const char* command);
  void ClearBreakpointRecords();

  // The register-view description the driver handed over, or null.
  const agdi::RegisterViewDescription* RegisterView() const;
  void* Menu() const { return menu_; }
  void* DebugFunction() const { return debugFunction_; }
  uint32_t* CurrentPcVariable() { return &currentPc_; }

private:
  class CallScope;
  static void* CallbackEntry(uint32_t code, void* argument);
  void* Callback(uint32_t code, void* argument);
  intptr_t OnMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
  void* NextSegment(const void* previous);
  Outcome Checked(uint32_t result, bool refused);
  RunOutcome RunOnce(uint32_t code, uint32_t count, std::optional<uint32_t> until,
                     uint32_t stopAfterMs);
  void DeclareMemoryMap();
  // Breakpoint changes: carried out at once when the call lock is free,
  // else queued for the thread that holds it.
  Status Change(std::function<Status()> change);
  void DrainPending();

  const DriverExports driver_;
  Observer& observer_;
  Settings settings_;
  std::unique_ptr<platform::HostWindow> window_;
  uint32_t currentPc_ = 0;
  void* menu_ = nullptr;
  void* debugFunction_ = nullptr;
  std::atomic<bool> started_{false};
  std::atomic<bool> debugging_{false};
  std::atomic<bool> lost_{false};

  std::mutex callLock_;                  // one driver call at a time, and the breakpoint records
  std::atomic<std::thread::id> owner_{}; // the thread that holds callLock_
  std::mutex pendingLock_;
  std::vector<std::function<void()>> pending_;
  BreakpointList breakpoints_;
  std::atomic<int> nextId_{1};

  std::vector<hexfile::Segment> program_;
  std::vector<agdi::SegmentRecord> segments_; // ends with a length-0 record

  agdi::RegisterViewDescription view_{};
  const agdi::RegisterViewDescription* viewGiven_ = nullptr;
};

} // namespace agdihost
