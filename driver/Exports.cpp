// The AGDI entry points, by undecorated name with the plain calling
// convention. Each one hands over to the concern it belongs to.
#include "AgdiHost.h"
#include "Breakpoints.h"
#include "Connection.h"
#include "Download.h"
#include "DriverState.h"
#include "Execution.h"
#include "HostLink.h"
#include "Memory.h"
#include "Menu.h"
#include "ModuleExport.h"
#include "Registers.h"

namespace {
using namespace vantor;

// Handed to the host for AG_Init 0x0308.
void DoNothing() {}

// Dispatches the AG_Init codes. The start code resets the driver's caches and connects, and most
// other codes store what the host hands over in the host binding. The download, end and reset
// codes pass to their own modules. Only start and download pass on a result; every other path
// answers 0.
uint32_t Init(DriverState& s, uint16_t code, void* argument) {
  switch (code) {
  case agdi::kInitStart: {
    // Cleared so HostPrint sends its text as plain output, not as download output.
    s.link.downloading = false;
    // A connection lost during a run leaves its breakpoints behind; the probe
    // forgot them, and so does a new start.
    s.breakpoints.breakpointStack.clear();
    s.breakpoints.installDepth = 0;
    // The first register read after the start goes to the target, not to a cache from an earlier
    // session.
    s.registers.registerCacheValid = false;
    // Marks all 64 KiB of code bank 0 readable, writable and executable before the probe is
    // reached.
    PrepareAttributes(s.memory);
    int result = StartConnection(s);
    // The register view is handed to the host only when StartConnection answered 0.
    if (result == 0)
      CallHost(s.host, agdi::kCallbackRegisterView, RegisterView());
    // With the count at zero, the next history count request fills the table anew.
    ResetHistory(s.run);
    return static_cast<uint32_t>(result);
  }
  case agdi::kInitMenu:
    if (argument)
      agdi::Write<void*>(argument, 0, ExtensionMenu());
    return 0;
  case agdi::kInitDebugRequest:
    s.link.debugState = DebugRequested;
    if (argument)
      agdi::Write<agdi::MenuFunction>(argument, 0, &DoNothing);
    return 0;
  case agdi::kInitParentWindow:
    s.host.parentWindow = argument;
    return 0;
  case agdi::kInitBreakpointList:
    s.host.breakpointListHead = argument;
    return 0;
  case agdi::kInitCurrentPc:
    s.host.currentPcVariable = static_cast<uint32_t*>(argument);
    return 0;
  case agdi::kInitMessageNumber:
    // The number travels in the pointer's value itself, not in what it points to.
    s.host.messageNumber = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument));
    return 0;
  case agdi::kInitCallback:
    // Until this is bound, CallHost answers null and the progress calls reach no one.
    s.host.hostCallback = reinterpret_cast<agdi::HostCallbackFn>(argument);
    return 0;
  case agdi::kInitDownload:
    return static_cast<uint32_t>(DownloadToFlash(s));
  case agdi::kInitEnd:
    EndConnection(s);
    return 0;
  case agdi::kInitReset:
    ResetConnectionTarget(s);
    return 0;
  default:
    // 0x0201-0x0207: no feature is offered.
    return 0;
  }
}
} // namespace

// Every init code ends with the lost-connection check, which runs before ClearLostConnection,
// whatever the code did.
PROBEX_EXPORT uint32_t AG_Init(uint32_t code, void* argument) {
  DriverState& s = State();
  uint32_t result = Init(s, static_cast<uint16_t>(code), argument);
  LostConnectionCheck(s);
  ClearLostConnection(s.link);
  return result;
}

PROBEX_EXPORT uint32_t AG_MemAcc(uint32_t code, uint8_t* buffer, void* addressRecord,
                                 uint32_t length) {
  // The upper 16 bits of the code are masked off here, as for registers and runs. The breakpoint,
  // history and serial calls get the full code.
  return MemAcc(State(), code & 0xFFFF, buffer, addressRecord, length);
}

PROBEX_EXPORT uint32_t AG_MemAtt(uint32_t code, uint32_t value, void* rangeRecord) {
  return MemAtt(State(), code & 0xFFFF, value, rangeRecord);
}

PROBEX_EXPORT uint32_t AG_RegAcc(uint32_t code, uint32_t number, void* value) {
  return RegAcc(State(), code & 0xFFFF, number, value);
}

PROBEX_EXPORT uint32_t AG_AllReg(uint32_t code, void*) {
  return AllReg(State(), code & 0xFFFF);
}

PROBEX_EXPORT uint32_t AG_BpInfo(uint32_t code, void* addressPointer) {
  return BpInfo(State(), code, addressPointer);
}

PROBEX_EXPORT void* AG_BreakFunc(uint32_t code, uint32_t, void* addressPointer,
                                 void* breakpointRecord) {
  return BreakFunc(State(), code, addressPointer, breakpointRecord);
}

PROBEX_EXPORT uint32_t AG_GoStep(uint32_t code, uint32_t count, void* addressPointer) {
  return GoStep(State(), code & 0xFFFF, count, addressPointer);
}

PROBEX_EXPORT uint32_t AG_HistFunc(uint32_t code, int32_t index, int32_t direction) {
  return HistFunc(State(), code, index, direction);
}

PROBEX_EXPORT uint32_t AG_Serial(uint32_t code, uint32_t first, uint32_t second, void* third) {
  return Serial(State(), code, first, second, third);
}

PROBEX_EXPORT_TYPE(AG_Init, agdi::AG_InitFn);
PROBEX_EXPORT_TYPE(AG_MemAcc, agdi::AG_MemAccFn);
PROBEX_EXPORT_TYPE(AG_MemAtt, agdi::AG_MemAttFn);
PROBEX_EXPORT_TYPE(AG_RegAcc, agdi::AG_RegAccFn);
PROBEX_EXPORT_TYPE(AG_AllReg, agdi::AG_AllRegFn);
PROBEX_EXPORT_TYPE(AG_BpInfo, agdi::AG_BpInfoFn);
PROBEX_EXPORT_TYPE(AG_BreakFunc, agdi::AG_BreakFuncFn);
PROBEX_EXPORT_TYPE(AG_GoStep, agdi::AG_GoStepFn);
PROBEX_EXPORT_TYPE(AG_HistFunc, agdi::AG_HistFuncFn);
PROBEX_EXPORT_TYPE(AG_Serial, agdi::AG_SerialFn);
