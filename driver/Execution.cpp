#include "Execution.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "AgdiHost.h"
#include "Breakpoints.h"
#include "Connection.h"
#include "DriverState.h"
#include "ErrorReport.h"
#include "HostLink.h"
#include "Memory.h"
#include "Registers.h"

namespace vantor {

namespace {

// The enumeration commas are GBK-encoded, as the driver's other Chinese text.
constexpr const char* kUnableToStop =
    "Unable to stop the mcu.\nPlease check whether the following occurs:\n1. probex is "
    "disconnected from the computer.\n2. LVR value is too high to make mcu reset "
    "repeatedly.\n3. Stack overflow.\n4. Watchdog was not fed in time.\n5. If mcu in IDLE or "
    "STOP mode, it may not be able to respond to probex.\nFor example , the following "
    "mcu:KyraM5\xA1\xA2KyraM1\xA1\xA2KyraM2 were set in IDLE mode,\nthey would not respond to "
    "probex and only interrupts could wake them up.\nBut if they were set in STOP mode,they "
    "would respond and wake up form STOP mode.\n";

void Wait50() {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

DebugPort* Port() {
  return State().debugPort;
}

// A target that does not answer with its identifier gets one try at low
// speed. False when it still does not answer.
bool TargetAnswers() {
  DriverState& s = State();
  if (Port()->IsIdMismatch() && s.initPort)
    s.initPort->SetClock(1);
  Wait50();
  return !Port()->IsIdMismatch();
}

// The PC in the breakpoint stack's form: the 16-bit PC, and the code page
// above it on banked code memory. False runs the error report.
bool ReadPcValue(uint32_t* pc) {
  uint32_t tagged = 0;
  if (!ReadTaggedPc(&tagged))
    return false;
  *pc = tagged & 0xFFFFFF;
  return true;
}

// A stop request waiting for stopLock goes before the next poll.
void LetWaitingStopsGo() {
  DriverState& s = State();
  while (s.stopsWaiting.load() > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The run command, after a last look at the stop flag under the stop lock: a
// stop that came while the run was being prepared has halted a target that
// is not running yet, and the run must not start after it. False when the
// probe failed; started tells whether the command went out.
bool StartRun(bool* started) {
  DriverState& s = State();
  LetWaitingStopsGo();
  std::lock_guard<std::mutex> lock(s.stopLock);
  *started = !s.stopRequested;
  if (!*started)
    return true;
  return Port()->Run();
}

// Whether the stack is empty, and whether it holds the PC.
bool StackHolds(uint32_t pc, bool* empty) {
  DriverState& s = State();
  std::lock_guard<std::mutex> lock(s.stackMutex);
  *empty = s.breakpointStack.empty();
  return std::find(s.breakpointStack.begin(), s.breakpointStack.end(), pc) !=
         s.breakpointStack.end();
}

// Two more reads equal to the first: the target stands still.
bool StandsStill(uint32_t first, bool* ok) {
  uint32_t second = 0, third = 0;
  *ok = ReadPcValue(&second) && ReadPcValue(&third);
  return *ok && second == first && third == first;
}

bool PollUntilStopped(bool returnOnLoss) {
  DriverState& s = State();
  for (;;) {
    bool stopped = false;
    LetWaitingStopsGo();
    // A stop request holds this lock from its flag to its report: no poll
    // runs between its failed request and the error it reports (the request
    // module keeps one last error for both threads), and the loop sees the
    // flag only once the halt has gone out.
    std::lock_guard<std::mutex> lock(s.stopLock);
    if (s.stopRequested || !CheckStopped(&stopped, true) || stopped)
      return true;
    if (returnOnLoss && s.lostConnection)
      return false;
  }
}

void* FindEnabledAddressBreakpointAt(uint32_t address) {
  for (void* r = hostbp::First(); r; r = hostbp::Next(r))
    if (hostbp::IsEnabledAddressBreakpoint(r) && hostbp::Address(r) == address)
      return r;
  return nullptr;
}

// Steps instruction by instruction while conditional or access breakpoints
// are enabled. Returns true when the run is to go on in real time.
bool StepLoop() {
  DriverState& s = State();
  for (;;) {
    bool stepLoop = s.conditionalCount != 0 || s.accessCount != 0 ||
                    FindEnabledAddressBreakpointAt(0xFFFFFFFFu) != nullptr;
    if (!stepLoop)
      return true;
    if (TargetAnswers() && !Port()->Step())
      ReportProbeError();
    InvalidateAfterRun();
    // The stepped-to address is what the hit counts are tested against.
    uint32_t pc = 0;
    if (s.lostConnection || !ReadTaggedPc(&pc))
      return false;
    StorePc(pc, PcCache | PcLast);
    if (void* hit = FindEnabledAddressBreakpointAt(pc)) {
      uint32_t remaining = agdi::Read<uint32_t>(hit, agdi::kBpCountOffset);
      if (remaining == 1) {
        void* command = agdi::Read<void*>(hit, agdi::kBpCommandOffset);
        if (!command)
          return false;
        CallHost(agdi::kCallbackCommandText, command);
      } else {
        agdi::Write<uint32_t>(hit, agdi::kBpCountOffset, remaining - 1);
      }
    } else if (s.conditionalCount == 0 && s.accessCount == 0) {
      return true;
    }
    if (s.stopRequested)
      return false;
  }
}

// The end of the runs and steps: the run thread owns these flags; a stop
// request seen before the flags drop stays for the next poll only until here.
void EndRun() {
  DriverState& s = State();
  InvalidateAfterRun();
  s.targetRunning = false;
  s.stopRequested = false;
  s.historyCount = 0;
}

uint32_t StopRequest() {
  DriverState& s = State();
  // The intent is raised before the wait: the poll lets the stop go first.
  ++s.stopsWaiting;
  std::unique_lock<std::mutex> lock(s.stopLock);
  --s.stopsWaiting;
  s.stopRequested = true;
  uint32_t result = 0;
  bool running = s.targetRunning;
  if (running) {
    bool stopped = false;
    bool ok = Port()->Halt();
    if (ok) {
      Wait50();
      ok = CheckStopped(&stopped, false);
    }
    if (!ok) {
      ReportProbeError();
    } else if (!stopped) {
      ShowError(kUnableToStop);
      s.lostConnection = true;
    } else {
      // The run loop ends at its next poll and drops the flags itself.
      result = 1;
    }
  } else {
    s.stopRequested = false;
    result = 1;
  }
  lock.unlock();
  if (!s.targetRunning)
    InvalidateAfterRun();
  s.historyCount = 0;
  return result;
}

} // namespace

bool CheckStopped(bool* stopped, bool quick) {
  DriverState& s = State();
  *stopped = false;
  if (!TargetAnswers())
    return false;
  if (s.versionPart4 == "03") {
    if (!Port()->QueryStopped(stopped)) {
      ReportProbeError();
      return false;
    }
    return true;
  }
  uint32_t pc = 0;
  if (!ReadPcValue(&pc))
    return false;
  StorePc(pc, PcCache);
  bool empty = true;
  bool onBreakpoint = StackHolds(pc, &empty);
  if (!empty) {
    *stopped = onBreakpoint;
    // After a halt the CPU stops wherever it is, not only on a breakpoint: a
    // full poll also takes a PC that stands still as stopped.
    if (*stopped || quick)
      return true;
  } else if (quick) {
    return true;
  }
  bool ok = false;
  *stopped = StandsStill(pc, &ok);
  return ok;
}

void RunUntil(const uint32_t* targetAddress) {
  DriverState& s = State();
  if (s.stopRequested) {
    s.stopRequested = false; // the stop came before the run
    return;
  }
  if (targetAddress) {
    uint8_t record[agdi::kBpRecordSize] = {};
    agdi::Write<uint32_t>(record, agdi::kBpFlagsOffset, agdi::kBpTypeAddress | agdi::kBpEnabled);
    agdi::Write<uint32_t>(record, agdi::kBpAddressOffset, *targetAddress);
    agdi::Write<uint32_t>(record, agdi::kBpCountOffset, 1);
    if (!PushBreakpoint(record))
      return;
    bool started = false;
    if (!StartRun(&started))
      ReportProbeError();
    else if (started)
      PollUntilStopped(true);
    PopBreakpoint();
    return;
  }
  if (s.lostConnection)
    return;
  // The host may have changed its breakpoints while the target was stopped.
  ScanBreakpoints();
  if (s.conditionalCount == 0 && s.accessCount == 0) {
    if (!SyncBreakpoints(true, s.lastPc)) {
      s.stopRequested = false;
      SyncBreakpoints(false, s.lastPc);
      return;
    }
  } else {
    HostPrint("Application does not run in real time because of conditional breakpoint(s) !\n");
  }
  bool runOn = !s.stopRequested && StepLoop();
  bool started = false;
  if (runOn) {
    if (!StartRun(&started)) {
      ReportProbeError();
    } else if (started && !PollUntilStopped(true)) {
      return;
    }
  }
  if (!s.lostConnection)
    SyncBreakpoints(false, s.lastPc);
}

void ResetHistory() {
  State().historyCount = 0;
}

uint32_t GoStep(uint32_t code, uint32_t count, void* addressPointer) {
  DriverState& s = State();
  // Runs, steps and stop requests are counted before the connection is looked
  // at: the last of them to end releases a lost connection, never one while
  // another still talks to the probe.
  const bool counted = code >= agdi::kGoStop && code <= agdi::kGoRun;
  if (counted)
    ++s.activeRuns;
  if (s.lostConnection || !s.debugPort) {
    if (counted)
      --s.activeRuns;
    return 0;
  }
  uint32_t result = 0;
  switch (code) {
  case agdi::kGoStop:
    result = StopRequest();
    break;
  case agdi::kGoStep:
    s.targetRunning = true;
    for (uint32_t i = 0; i < count && !s.stopRequested && !s.lostConnection; ++i) {
      if (!TargetAnswers())
        break;
      if (!Port()->Step()) {
        ReportProbeError();
        break;
      }
    }
    EndRun();
    break;
  case agdi::kGoUntil:
  case agdi::kGoRun: {
    s.targetRunning = true;
    uint32_t target = 0;
    if (code == agdi::kGoUntil && addressPointer)
      target = agdi::Read<uint32_t>(addressPointer, 0);
    RunUntil(code == agdi::kGoUntil ? &target : nullptr);
    EndRun();
    break;
  }
  default:
    break;
  }
  const bool endsWithLoss = counted && s.lostConnection;
  if (!endsWithLoss) {
    uint32_t pc = 0;
    if (ReadTaggedPc(&pc))
      StorePc(pc, PcCache | PcHost);
  }
  const int stillActive = counted ? --s.activeRuns : s.activeRuns.load();
  if (stillActive == 0)
    LostConnectionCheck();
  return result;
}

uint32_t HistFunc(uint32_t code, int32_t index, int32_t direction) {
  DriverState& s = State();
  if (s.lostConnection)
    return 0;
  switch (code) {
  case 0:
    if (s.historyCount == 0)
      return 0;
    if (direction != 0)
      return index >= 0 && static_cast<uint32_t>(index) < s.historyCount
                 ? static_cast<uint32_t>(index + 1)
                 : 0;
    return index > 0 ? static_cast<uint32_t>(index - 1) : 0;
  case 1:
    return index >= 0 && index <= 255 ? (s.historyTable[index] | 0xFF000000u) : 0;
  case 3: {
    if (s.targetRunning)
      return 0;
    if (s.historyCount != 0)
      return s.historyCount;
    static const uint32_t kSample[11] = {0x0000, 0x0047, 0x0049, 0x004B, 0x004C, 0x0050,
                                         0x0050, 0x0050, 0x0050, 0x0050, 0x0050};
    std::copy(kSample, kSample + 11, s.historyTable);
    s.historyCount = 10;
    return 10;
  }
  default:
    return 0;
  }
}

uint32_t Serial(uint32_t code, uint32_t first, uint32_t second, void* third) {
  DriverState& s = State();
  if (s.lostConnection || code != 1)
    return 0;
  agdi::SerialRecord record{};
  record.first = first;
  record.second = second;
  record.third = reinterpret_cast<uintptr_t>(third);
  platform::SendToWindow(s.parentWindow, s.messageNumber, agdi::kMessageSerial,
                         reinterpret_cast<intptr_t>(&record));
  return 0;
}

} // namespace vantor
