#pragma once
// The driver's one state record, in named parts. Every field lives as long as
// the driver is loaded and is zero or empty at load.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AgdiHost.h"
#include "LLDevice.h"
#include "PortInterfaces.h"
#include "Request.h"
#include "driverconfig/DriverConfig.h"
#include "platform/HostWindow.h"
#include "platform/Module.h"

namespace vantor {

enum DebugState : int32_t { DebugNone = 0, DebugEntered = 1, DebugRequested = 2 };

// The probe's information block as ReadProbeInfo fills it (38 bytes).
struct ProbeInfo {
  uint8_t unused[2];
  uint8_t waitTime[2];        // u16, low byte first
  char versionText[32];       // NUL-terminated within the field
  uint8_t powerMillivolts[2]; // u16, low byte first

  uint16_t WaitTime() const { return static_cast<uint16_t>(waitTime[0] | waitTime[1] << 8); }
  uint16_t PowerMillivolts() const {
    return static_cast<uint16_t>(powerMillivolts[0] | powerMillivolts[1] << 8);
  }
  std::string VersionText() const;
};
static_assert(sizeof(ProbeInfo) == 38);

// One entry of the memory block table: a data array and an attribute array,
// created together.
struct MemoryBlock {
  std::unique_ptr<uint8_t[]> data;
  std::unique_ptr<uint16_t[]> attributes;
  explicit operator bool() const { return data && attributes; }
};
constexpr size_t kBlockCount = 520;
constexpr uint32_t kBlockWords = 65540;

struct RegisterSet {
  uint8_t r[8] = {};
  uint32_t pc = 0; // 16-bit program counter, 0xFF on top
  uint8_t sp = 0, psw = 0, b = 0, acc = 0, dpl = 0, dph = 0;
};

// What the host bound through AG_Init: where the driver's messages, callbacks
// and PC go, and the host's breakpoint list.
struct HostBinding {
  platform::WindowHandle parentWindow = nullptr;
  uint32_t messageNumber = 0;
  agdi::HostCallbackFn hostCallback = nullptr;
  void* breakpointListHead = nullptr; // address of the host's pointer to its first record
  uint32_t* currentPcVariable = nullptr;
};

// The connection to the probe: the three libraries, what they hand out, and
// whether the connection still stands. Flags the run thread and the stop
// thread share are atomic.
struct ProbeLink {
  ProbeLink() = default;
  // Runs while the driver itself is unloaded: the libraries a connection
  // still holds stay loaded (see platform::Module::Release).
  ~ProbeLink() {
    transportLibrary.Release();
    requestLibrary.Release();
    portLibrary.Release();
  }
  ProbeLink(const ProbeLink&) = delete;
  ProbeLink& operator=(const ProbeLink&) = delete;

  platform::Module transportLibrary;
  platform::Module requestLibrary;
  platform::Module portLibrary;
  LLDevice* device = nullptr;
  Request* request = nullptr;
  DeviceInitPort* initPort = nullptr;
  KeilDisplayPort* displayPort = nullptr;
  DebugPort* debugPort = nullptr;
  ProgPort* progPort = nullptr;

  std::atomic<bool> lostConnection{false};
  std::atomic<bool> lostReleased{false}; // the release of the current loss has been done
  DebugState debugState = DebugNone;
  std::atomic<bool> downloading{false};
  ProbeInfo probeInfo{};
  std::string versionPart1, versionPart2, versionPart3, versionPart4, versionRest;
};

// The memory block table: attribute words and the write-through cache.
struct MemoryCache {
  std::array<MemoryBlock, kBlockCount> blocks;
  // The valid bits of the block table: a stop request invalidates while
  // another export may read or write through the cache.
  std::mutex cacheLock;
};

struct RegisterState {
  RegisterSet registerCache;
  RegisterSet registerSnapshot;
  uint32_t lastPc = 0;
  std::atomic<bool> registerCacheValid{false};
  // The run thread and a stop request both read the PC: its places in the
  // register cache, lastPc and the host's current-PC variable change under
  // this lock.
  std::mutex pcLock;
};

// Runs, steps and stops, and the trace history.
struct RunState {
  std::atomic<bool> targetRunning{false};
  std::atomic<bool> stopRequested{false};
  std::atomic<int> activeRuns{0}; // run, step and stop calls in progress
  std::mutex stopLock;
  // Stop requests waiting for stopLock. The lock is not fair: the poll loop
  // takes it again at once unless it lets a waiting stop go first.
  std::atomic<int> stopsWaiting{0};
  uint32_t historyTable[256] = {};
  std::atomic<uint32_t> historyCount{0};
};

// The host's breakpoints as the probe holds them.
struct BreakpointState {
  // The stop request's poll reads the stack while the run pushes and pops.
  std::mutex stackMutex;
  std::vector<uint32_t> breakpointStack;
  bool tooManyShown = false;
  uint32_t installDepth = 0;
  uint32_t conditionalCount = 0;
  uint32_t accessCount = 0;
};

// The record in parts. Each module's functions take the parts they use;
// only the exports reach the whole record, through State().
struct DriverState {
  DriverConfig& config = GlobalDriverConfig();
  HostBinding host;
  ProbeLink link;
  MemoryCache memory;
  RegisterState registers;
  RunState run;
  BreakpointState breakpoints;
};

DriverState& State();

} // namespace vantor
