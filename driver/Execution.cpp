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

// A target that does not answer with its identifier gets one try at low
// speed. False when it still does not answer.
bool TargetAnswers(DriverState& s) {
  if (s.link.debugPort->IsIdMismatch() && s.link.initPort)
    s.link.initPort->SetClock(1);
  Wait50();
  return !s.link.debugPort->IsIdMismatch();
}

// The PC in the breakpoint stack's form: the 16-bit PC, and the code page
// above it on banked code memory. False runs the error report.
bool ReadPcValue(DriverState& s, uint32_t* pc) {
  uint32_t tagged = 0;
  if (!ReadTaggedPc(s.link, s.config.Mcu, &tagged))
    return false;
  *pc = tagged & 0xFFFFFF;
  return true;
}

// A stop request waiting for stopLock goes before the next poll.
void LetWaitingStopsGo(DriverState& s) {
  while (s.run.stopsWaiting.load() > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The run command, after a last look at the stop flag under the stop lock: a
// stop that came while the run was being prepared has halted a target that
// is not running yet, and the run must not start after it. False when the
// probe failed; started tells whether the command went out.
bool StartRun(DriverState& s, bool* started) {
  LetWaitingStopsGo(s);
  std::lock_guard<std::mutex> lock(s.run.stopLock);
  *started = !s.run.stopRequested;
  if (!*started)
    return true;
  return s.link.debugPort->Run();
}

// Whether the stack is empty, and whether it holds the PC.
bool StackHolds(DriverState& s, uint32_t pc, bool* empty) {
  std::lock_guard<std::mutex> lock(s.breakpoints.stackMutex);
  *empty = s.breakpoints.breakpointStack.empty();
  return std::find(s.breakpoints.breakpointStack.begin(), s.breakpoints.breakpointStack.end(),
                   pc) != s.breakpoints.breakpointStack.end();
}

// Two more reads equal to the first: the target stands still.
bool StandsStill(DriverState& s, uint32_t first, bool* ok) {
  uint32_t second = 0, third = 0;
  *ok = ReadPcValue(s, &second) && ReadPcValue(s, &third);
  return *ok && second == first && third == first;
}

bool PollUntilStopped(DriverState& s, bool returnOnLoss) {
  for (;;) {
    bool stopped = false;
    LetWaitingStopsGo(s);
    // A stop request holds this lock from its flag to its report: no poll
    // runs between its failed request and the error it reports (the request
    // module keeps one last error for both threads), and the loop sees the
    // flag only once the halt has gone out.
    std::lock_guard<std::mutex> lock(s.run.stopLock);
    if (s.run.stopRequested || !CheckStopped(s, &stopped, true) || stopped)
      return true;
    if (returnOnLoss && s.link.lostConnection)
      return false;
  }
}

void* FindEnabledAddressBreakpointAt(DriverState& s, uint32_t address) {
  for (void* r = hostbp::First(s.host); r; r = hostbp::Next(r))
    if (hostbp::IsEnabledAddressBreakpoint(r) && hostbp::Address(r) == address)
      return r;
  return nullptr;
}

// Steps instruction by instruction while conditional or access breakpoints
// are enabled. Returns true when the run is to go on in real time.
bool StepLoop(DriverState& s) {
  for (;;) {
    bool stepLoop = s.breakpoints.conditionalCount != 0 || s.breakpoints.accessCount != 0 ||
                    FindEnabledAddressBreakpointAt(s, 0xFFFFFFFFu) != nullptr;
    if (!stepLoop)
      return true;
    if (TargetAnswers(s) && !s.link.debugPort->Step())
      ReportProbeError(s.link);
    InvalidateAfterRun(s.memory, s.registers);
    // The stepped-to address is what the hit counts are tested against.
    uint32_t pc = 0;
    if (s.link.lostConnection || !ReadTaggedPc(s.link, s.config.Mcu, &pc))
      return false;
    StorePc(s.registers, pc, PcCache | PcLast);
    if (void* hit = FindEnabledAddressBreakpointAt(s, pc)) {
      uint32_t remaining = agdi::Read<uint32_t>(hit, agdi::kBpCountOffset);
      if (remaining == 1) {
        void* command = agdi::Read<void*>(hit, agdi::kBpCommandOffset);
        if (!command)
          return false;
        CallHost(s.host, agdi::kCallbackCommandText, command);
      } else {
        agdi::Write<uint32_t>(hit, agdi::kBpCountOffset, remaining - 1);
      }
    } else if (s.breakpoints.conditionalCount == 0 && s.breakpoints.accessCount == 0) {
      return true;
    }
    if (s.run.stopRequested)
      return false;
  }
}

// The end of the runs and steps: the run thread owns these flags; a stop
// request seen before the flags drop stays for the next poll only until here.
void EndRun(DriverState& s) {
  InvalidateAfterRun(s.memory, s.registers);
  s.run.targetRunning = false;
  s.run.stopRequested = false;
  s.run.historyCount = 0;
}

uint32_t StopRequest(DriverState& s) {
  // The intent is raised before the wait: the poll lets the stop go first.
  ++s.run.stopsWaiting;
  std::unique_lock<std::mutex> lock(s.run.stopLock);
  --s.run.stopsWaiting;
  s.run.stopRequested = true;
  uint32_t result = 0;
  bool running = s.run.targetRunning;
  if (running) {
    bool stopped = false;
    bool ok = s.link.debugPort->Halt();
    if (ok) {
      Wait50();
      ok = CheckStopped(s, &stopped, false);
    }
    if (!ok) {
      ReportProbeError(s.link);
    } else if (!stopped) {
      ShowError(kUnableToStop);
      s.link.lostConnection = true;
    } else {
      // The run loop ends at its next poll and drops the flags itself.
      result = 1;
    }
  } else {
    s.run.stopRequested = false;
    result = 1;
  }
  lock.unlock();
  if (!s.run.targetRunning)
    InvalidateAfterRun(s.memory, s.registers);
  s.run.historyCount = 0;
  return result;
}

} // namespace

bool CheckStopped(DriverState& s, bool* stopped, bool quick) {
  *stopped = false;
  if (!TargetAnswers(s))
    return false;
  if (s.link.versionPart4 == "03") {
    if (!s.link.debugPort->QueryStopped(stopped)) {
      ReportProbeError(s.link);
      return false;
    }
    return true;
  }
  uint32_t pc = 0;
  if (!ReadPcValue(s, &pc))
    return false;
  StorePc(s.registers, pc, PcCache);
  bool empty = true;
  bool onBreakpoint = StackHolds(s, pc, &empty);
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
  *stopped = StandsStill(s, pc, &ok);
  return ok;
}

void RunUntil(DriverState& s, const uint32_t* targetAddress) {
  if (s.run.stopRequested) {
    s.run.stopRequested = false; // the stop came before the run
    return;
  }
  if (targetAddress) {
    uint8_t record[agdi::kBpRecordSize] = {};
    agdi::Write<uint32_t>(record, agdi::kBpFlagsOffset, agdi::kBpTypeAddress | agdi::kBpEnabled);
    agdi::Write<uint32_t>(record, agdi::kBpAddressOffset, *targetAddress);
    agdi::Write<uint32_t>(record, agdi::kBpCountOffset, 1);
    if (!PushBreakpoint(HardwareOf(s), record))
      return;
    bool started = false;
    if (!StartRun(s, &started))
      ReportProbeError(s.link);
    else if (started)
      PollUntilStopped(s, true);
    PopBreakpoint(HardwareOf(s));
    return;
  }
  if (s.link.lostConnection)
    return;
  // The host may have changed its breakpoints while the target was stopped.
  ScanBreakpoints(s.breakpoints, s.host);
  if (s.breakpoints.conditionalCount == 0 && s.breakpoints.accessCount == 0) {
    if (!SyncBreakpoints(HardwareOf(s), s.host, true)) {
      s.run.stopRequested = false;
      SyncBreakpoints(HardwareOf(s), s.host, false);
      return;
    }
  } else {
    HostPrint("Application does not run in real time because of conditional breakpoint(s) !\n");
  }
  bool runOn = !s.run.stopRequested && StepLoop(s);
  bool started = false;
  if (runOn) {
    if (!StartRun(s, &started)) {
      ReportProbeError(s.link);
    } else if (started && !PollUntilStopped(s, true)) {
      return;
    }
  }
  if (!s.link.lostConnection)
    SyncBreakpoints(HardwareOf(s), s.host, false);
}

void ResetHistory(RunState& run) {
  run.historyCount = 0;
}

uint32_t GoStep(DriverState& s, uint32_t code, uint32_t count, void* addressPointer) {
  // Runs, steps and stop requests are counted before the connection is looked
  // at: the last of them to end releases a lost connection, never one while
  // another still talks to the probe.
  const bool counted = code >= agdi::kGoStop && code <= agdi::kGoRun;
  if (counted)
    ++s.run.activeRuns;
  if (s.link.lostConnection || !s.link.debugPort) {
    if (counted)
      --s.run.activeRuns;
    return 0;
  }
  uint32_t result = 0;
  switch (code) {
  case agdi::kGoStop:
    result = StopRequest(s);
    break;
  case agdi::kGoStep:
    s.run.targetRunning = true;
    for (uint32_t i = 0; i < count && !s.run.stopRequested && !s.link.lostConnection; ++i) {
      if (!TargetAnswers(s))
        break;
      if (!s.link.debugPort->Step()) {
        ReportProbeError(s.link);
        break;
      }
    }
    EndRun(s);
    break;
  case agdi::kGoUntil:
  case agdi::kGoRun: {
    s.run.targetRunning = true;
    uint32_t target = 0;
    if (code == agdi::kGoUntil && addressPointer)
      target = agdi::Read<uint32_t>(addressPointer, 0);
    RunUntil(s, code == agdi::kGoUntil ? &target : nullptr);
    EndRun(s);
    break;
  }
  default:
    break;
  }
  const bool endsWithLoss = counted && s.link.lostConnection;
  if (!endsWithLoss) {
    uint32_t pc = 0;
    if (ReadTaggedPc(s.link, s.config.Mcu, &pc))
      StorePc(s.registers, pc, PcCache | PcHost, s.host.currentPcVariable);
  }
  const int stillActive = counted ? --s.run.activeRuns : s.run.activeRuns.load();
  if (stillActive == 0)
    LostConnectionCheck(s);
  return result;
}

uint32_t HistFunc(DriverState& s, uint32_t code, int32_t index, int32_t direction) {
  if (s.link.lostConnection)
    return 0;
  switch (code) {
  case agdi::kHistNext:
    if (s.run.historyCount == 0)
      return 0;
    if (direction != 0)
      return index >= 0 && static_cast<uint32_t>(index) < s.run.historyCount
                 ? static_cast<uint32_t>(index + 1)
                 : 0;
    return index > 0 ? static_cast<uint32_t>(index - 1) : 0;
  case agdi::kHistEntry:
    return index >= 0 && index <= 255
               ? agdi::TagAddress(agdi::kSpaceCode, s.run.historyTable[index])
               : 0;
  case agdi::kHistCount: {
    if (s.run.targetRunning)
      return 0;
    if (s.run.historyCount != 0)
      return s.run.historyCount;
    static const uint32_t kSample[11] = {0x0000, 0x0047, 0x0049, 0x004B, 0x004C, 0x0050,
                                         0x0050, 0x0050, 0x0050, 0x0050, 0x0050};
    std::copy(kSample, kSample + 11, s.run.historyTable);
    s.run.historyCount = 10;
    return 10;
  }
  default:
    return 0;
  }
}

uint32_t Serial(DriverState& s, uint32_t code, uint32_t first, uint32_t second, void* third) {
  if (s.link.lostConnection || code != agdi::kSerialToWindow)
    return 0;
  agdi::SerialRecord record{};
  record.first = first;
  record.second = second;
  record.third = reinterpret_cast<uintptr_t>(third);
  platform::SendToWindow(s.host.parentWindow, s.host.messageNumber, agdi::kMessageSerial,
                         reinterpret_cast<intptr_t>(&record));
  return 0;
}

} // namespace vantor
