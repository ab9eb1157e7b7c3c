#include "Breakpoints.h"

#include <mutex>

#include "AgdiHost.h"
#include "DriverState.h"
#include "HostLink.h"
#include "Memory.h"

namespace vantor {

namespace hostbp {
void* First() {
  void* head = State().breakpointListHead;
  return head ? agdi::Read<void*>(head, 0) : nullptr;
}
void* Next(void* record) {
  return agdi::Read<void*>(record, agdi::kBpNextOffset);
}
uint32_t Type(const void* record) {
  return agdi::Read<uint32_t>(record, agdi::kBpFlagsOffset) & agdi::kBpTypeMask;
}
bool Enabled(const void* record) {
  return (agdi::Read<uint32_t>(record, agdi::kBpFlagsOffset) & agdi::kBpEnabled) != 0;
}
uint32_t Address(const void* record) {
  return agdi::Read<uint32_t>(record, agdi::kBpAddressOffset);
}
bool IsEnabledAddressBreakpoint(const void* record) {
  return Enabled(record) && Type(record) == agdi::kBpTypeAddress;
}
} // namespace hostbp

namespace {
uint16_t* AttributeAt(const void* addressPointer) {
  return addressPointer ? AttributeOf(agdi::Read<uint32_t>(addressPointer, 0)) : nullptr;
}
// The cache's valid bit shares the word with the breakpoint bits.
void Change(uint16_t* word, uint16_t clear, uint16_t set) {
  std::lock_guard<std::mutex> lock(State().cacheLock);
  *word = static_cast<uint16_t>((*word & ~clear) | set);
}
} // namespace

bool PushBreakpoint(const void* record) {
  DriverState& s = State();
  uint32_t address = hostbp::Address(record) & 0xFFFFFF;
  std::unique_lock<std::mutex> lock(s.stackMutex);
  s.breakpointStack.push_back(address);
  auto n = static_cast<uint32_t>(s.breakpointStack.size());
  lock.unlock();
  auto limit = static_cast<uint32_t>(s.config.Mcu.BpNum);
  if (n > limit) {
    // The address stays: the removal walk pops it again.
    if (s.tooManyShown)
      return false;
    char text[200];
    FormatDriverText(text, sizeof text,
                     "There are too many breakpoints!\nThe current number of breakpoints "
                     "supported is %d.\nPlease reduce the number of breakpoints in order to run "
                     "correctly!",
                     s.config.Mcu.BpNum);
    ShowError(text);
    s.tooManyShown = true;
    return false;
  }
  s.tooManyShown = false;
  if (s.debugPort && s.debugPort->SetBreakpoint(address, n))
    return true;
  lock.lock();
  s.breakpointStack.pop_back();
  lock.unlock();
  ShowError("Failed to set breakpoint! \n please check the connection between the emulator and "
            "the chip!");
  return false;
}

bool PopBreakpoint() {
  DriverState& s = State();
  std::lock_guard<std::mutex> lock(s.stackMutex);
  auto n = static_cast<uint32_t>(s.breakpointStack.size());
  if (n > static_cast<uint32_t>(s.config.Mcu.BpNum)) {
    s.breakpointStack.pop_back(); // never set in the probe
    return true;
  }
  if (n == 0)
    return false;
  if (s.debugPort)
    s.debugPort->ClearBreakpoint(s.breakpointStack.back(), n);
  s.breakpointStack.pop_back();
  return true;
}

bool HasAddressBreakpoint(uint32_t address) {
  for (void* r = hostbp::First(); r; r = hostbp::Next(r))
    if (hostbp::IsEnabledAddressBreakpoint(r) && hostbp::Address(r) == address)
      return true;
  return false;
}

void ScanBreakpoints() {
  DriverState& s = State();
  s.conditionalCount = 0;
  s.accessCount = 0;
  for (void* r = hostbp::First(); r; r = hostbp::Next(r)) {
    if (!hostbp::Enabled(r))
      continue;
    if (hostbp::Type(r) == agdi::kBpTypeConditional)
      ++s.conditionalCount;
    else if (hostbp::Type(r) == agdi::kBpTypeAccess)
      ++s.accessCount;
  }
}

bool SyncBreakpoints(bool install, uint32_t) {
  DriverState& s = State();
  if (!install) {
    if (s.installDepth == 0)
      return true;
    s.installDepth = 0;
    // Exactly what the run installed leaves the probe, whatever the host did
    // to its list meanwhile: the stack holds it.
    while (PopBreakpoint()) {
    }
    return true;
  }
  ScanBreakpoints();
  if (s.installDepth != 0)
    return true;
  s.installDepth = 1;
  // With conditional or access breakpoints the run steps; nothing is
  // installed in the probe.
  if (s.conditionalCount != 0 || s.accessCount != 0)
    return true;
  for (void* r = hostbp::First(); r; r = hostbp::Next(r)) {
    if (hostbp::IsEnabledAddressBreakpoint(r) && !PushBreakpoint(r))
      return false;
  }
  return true;
}

uint32_t BpInfo(uint32_t code, void* addressPointer) {
  DriverState& s = State();
  if (s.lostConnection)
    return 0;
  if (code == 5 || code == 6) {
    uint32_t count = 0;
    for (void* r = hostbp::First(); r; r = hostbp::Next(r)) {
      if (hostbp::Type(r) != agdi::kBpTypeAddress || (code == 5 && !hostbp::Enabled(r)))
        continue;
      ++count;
      uint32_t address = hostbp::Address(r);
      if (uint16_t* word = AttributeOf(address)) {
        if (code == 6)
          Change(word, agdi::kAttrBreakEnabled | agdi::kAttrBreakDisabled, 0);
        else if (*word & agdi::kAttrBreakEnabled)
          Change(word, agdi::kAttrBreakEnabled, agdi::kAttrBreakDisabled);
      }
    }
    return count;
  }
  uint16_t* word = AttributeAt(addressPointer);
  if (!word)
    return 0x80000000u;
  switch (code) {
  case 1:
  case 7:
    return *word & 0x0058;
  case 8:
    if (*word & agdi::kAttrBreakDisabled)
      Change(word, agdi::kAttrBreakDisabled, agdi::kAttrBreakEnabled);
    return 0;
  case 9:
    if (*word & agdi::kAttrBreakEnabled)
      Change(word, agdi::kAttrBreakEnabled, agdi::kAttrBreakDisabled);
    return 0;
  case 10:
    Change(word, agdi::kAttrBreakEnabled | agdi::kAttrBreakDisabled, 0);
    return 0;
  case 11:
    Change(word, agdi::kAttrBreakDisabled, agdi::kAttrBreakEnabled);
    return 0;
  default:
    return 0;
  }
}

void* BreakFunc(uint32_t code, void* addressPointer, void* record) {
  DriverState& s = State();
  if (s.lostConnection)
    return nullptr;
  if (code == 5)
    return record && hostbp::Type(record) == agdi::kBpTypeAccess ? nullptr : record;
  uint16_t* word = AttributeAt(addressPointer);
  if (!word)
    return nullptr;
  switch (code) {
  case 1:
  case 4:
    if (record && hostbp::Enabled(record))
      Change(word, agdi::kAttrBreakDisabled, agdi::kAttrBreakEnabled);
    else
      Change(word, agdi::kAttrBreakEnabled, agdi::kAttrBreakDisabled);
    break;
  case 2:
    Change(word, agdi::kAttrBreakEnabled | agdi::kAttrBreakDisabled, 0);
    break;
  default:
    break;
  }
  return record;
}

} // namespace vantor
