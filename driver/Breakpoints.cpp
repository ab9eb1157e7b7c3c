/*
 * Mirrors the host's breakpoint list into the probe's hardware breakpoints and answers the host's
 * breakpoint queries by editing attribute words in the memory cache. The hostbp helpers walk the
 * host's records through fixed offsets. SyncBreakpoints with install true rescans the list and,
 * only when no enabled conditional or access breakpoint exists, pushes each enabled address
 * breakpoint onto a stack of addresses. With install false it pops that stack until it is empty,
 * so removal follows the stack and not the host's current list. Stack changes happen under
 * stackMutex, and attribute word changes happen under cacheLock.
 */
#include "Breakpoints.h"

#include <mutex>

#include "AgdiHost.h"
#include "DriverState.h"
#include "HostLink.h"
#include "Memory.h"

namespace vantor {

namespace hostbp {
// breakpointListHead is the address of the host's pointer to its first record, so a null head
// gives an empty walk.
void* First(const HostBinding& host) {
  void* head = host.breakpointListHead;
  return head ? agdi::Read<void*>(head, 0) : nullptr;
}
// Every walk ends when the link read at kBpNextOffset is null.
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
// Reads the 32-bit address the host's pointer points at and looks up its attribute word; a null
// pointer yields null without any read.
uint16_t* AttributeAt(MemoryCache& memory, const void* addressPointer) {
  return addressPointer ? AttributeOf(memory, agdi::Read<uint32_t>(addressPointer, 0)) : nullptr;
}
// The cache's valid bit shares the word with the breakpoint bits.
void Change(MemoryCache& memory, uint16_t* word, uint16_t clear, uint16_t set) {
  // The read-modify-write must not interleave with an invalidation of the same word, or a valid
  // bit cleared in between would be written back.
  std::lock_guard<std::mutex> lock(memory.cacheLock);
  *word = static_cast<uint16_t>((*word & ~clear) | set);
}
} // namespace

HardwareBreakpoints HardwareOf(DriverState& s) {
  return {s.breakpoints, s.link.debugPort, s.config.Mcu.BpNum};
}

bool PushBreakpoint(const HardwareBreakpoints& hw, const void* record) {
  BreakpointState& b = hw.state;
  // Only the low 24 bits of the host's address go onto the stack and to the probe.
  uint32_t address = hostbp::Address(record) & 0xFFFFFF;
  std::unique_lock<std::mutex> lock(b.stackMutex);
  b.breakpointStack.push_back(address);
  // n is the 1-based slot of the new entry: with capacity 4, the fourth push uses slot 4 and the
  // fifth gives n = 5 and is refused.
  auto n = static_cast<uint32_t>(b.breakpointStack.size());
  // The lock is released before the dialog and the port call, so a stop request's poll of the
  // stack is not held up by them.
  lock.unlock();
  if (n > static_cast<uint32_t>(hw.capacity)) {
    // The address stays: the removal walk pops it again.
    if (b.tooManyShown)
      return false;
    char text[200];
    FormatDriverText(text, sizeof text,
                     "There are too many breakpoints!\nThe current number of breakpoints "
                     "supported is %d.\nPlease reduce the number of breakpoints in order to run "
                     "correctly!",
                     hw.capacity);
    ShowError(text);
    b.tooManyShown = true;
    return false;
  }
  b.tooManyShown = false;
  // A missing port counts as a failed set.
  if (hw.port && hw.port->SetBreakpoint(address, n))
    return true;
  // The failed entry is removed, so the stack holds only addresses the probe accepted plus entries
  // beyond capacity.
  lock.lock();
  b.breakpointStack.pop_back();
  lock.unlock();
  ShowError("Failed to set breakpoint! \n please check the connection between the emulator and "
            "the chip!");
  return false;
}

bool PopBreakpoint(const HardwareBreakpoints& hw) {
  BreakpointState& b = hw.state;
  std::lock_guard<std::mutex> lock(b.stackMutex);
  auto n = static_cast<uint32_t>(b.breakpointStack.size());
  // Entries beyond capacity never reached the probe and are only dropped: with capacity 4 and 6
  // entries, the first two pops skip the port.
  if (n > static_cast<uint32_t>(hw.capacity)) {
    b.breakpointStack.pop_back(); // never set in the probe
    return true;
  }
  // False on an empty stack is what ends the removal loop.
  if (n == 0)
    return false;
  if (hw.port)
    hw.port->ClearBreakpoint(b.breakpointStack.back(), n);
  b.breakpointStack.pop_back();
  return true;
}

// Compares the full 32-bit host address, without the 24-bit mask used for the stack.
bool HasAddressBreakpoint(const HostBinding& host, uint32_t address) {
  for (void* r = hostbp::First(host); r; r = hostbp::Next(r))
    if (hostbp::IsEnabledAddressBreakpoint(r) && hostbp::Address(r) == address)
      return true;
  return false;
}

// Both counts restart at zero, so they reflect only the list as it stands now.
void ScanBreakpoints(BreakpointState& b, const HostBinding& host) {
  b.conditionalCount = 0;
  b.accessCount = 0;
  for (void* r = hostbp::First(host); r; r = hostbp::Next(r)) {
    if (!hostbp::Enabled(r))
      continue;
    if (hostbp::Type(r) == agdi::kBpTypeConditional)
      ++b.conditionalCount;
    else if (hostbp::Type(r) == agdi::kBpTypeAccess)
      ++b.accessCount;
  }
}

// Returns false only when a push fails during install; what was pushed before the failure stays on
// the stack for the later removal.
bool SyncBreakpoints(const HardwareBreakpoints& hw, const HostBinding& host, bool install) {
  BreakpointState& b = hw.state;
  if (!install) {
    if (b.installDepth == 0)
      return true;
    b.installDepth = 0;
    // Exactly what the run installed leaves the probe, whatever the host did
    // to its list meanwhile: the stack holds it.
    while (PopBreakpoint(hw)) {
    }
    return true;
  }
  ScanBreakpoints(b, host);
  // Once installed, further install calls only refresh the counts.
  if (b.installDepth != 0)
    return true;
  // The depth is set before the stepping check, so a later removal still runs and simply finds an
  // empty stack.
  b.installDepth = 1;
  // With conditional or access breakpoints the run steps; nothing is
  // installed in the probe.
  if (b.conditionalCount != 0 || b.accessCount != 0)
    return true;
  for (void* r = hostbp::First(host); r; r = hostbp::Next(r)) {
    if (hostbp::IsEnabledAddressBreakpoint(r) && !PushBreakpoint(hw, r))
      return false;
  }
  return true;
}

// After a loss every code answers 0.
uint32_t BpInfo(DriverState& s, uint32_t code, void* addressPointer) {
  if (s.link.lostConnection)
    return 0;
  // The count covers every address record for kill-all, but only enabled ones for disable-all,
  // including records whose address has no attribute word.
  if (code == agdi::kBpInfoDisableAll || code == agdi::kBpInfoKillAll) {
    uint32_t count = 0;
    for (void* r = hostbp::First(s.host); r; r = hostbp::Next(r)) {
      if (hostbp::Type(r) != agdi::kBpTypeAddress ||
          (code == agdi::kBpInfoDisableAll && !hostbp::Enabled(r)))
        continue;
      ++count;
      uint32_t address = hostbp::Address(r);
      if (uint16_t* word = AttributeOf(s.memory, address)) {
        // Kill clears both bits; disable moves only an enabled word to disabled and leaves a word
        // with neither bit untouched.
        if (code == agdi::kBpInfoKillAll)
          Change(s.memory, word, agdi::kAttrBreakEnabled | agdi::kAttrBreakDisabled, 0);
        else if (*word & agdi::kAttrBreakEnabled)
          Change(s.memory, word, agdi::kAttrBreakEnabled, agdi::kAttrBreakDisabled);
      }
    }
    return count;
  }
  // Per-address codes need an attribute word; without one the answer is kBpInfoNoBlock.
  uint16_t* word = AttributeAt(s.memory, addressPointer);
  if (!word)
    return agdi::kBpInfoNoBlock;
  switch (code) {
  case agdi::kBpInfoState:
  case agdi::kBpInfoStateAgain:
    // Only the masked bits of the word are reported.
    return *word & 0x0058;
  case agdi::kBpInfoEnable:
    if (*word & agdi::kAttrBreakDisabled)
      Change(s.memory, word, agdi::kAttrBreakDisabled, agdi::kAttrBreakEnabled);
    return 0;
  case agdi::kBpInfoDisable:
    if (*word & agdi::kAttrBreakEnabled)
      Change(s.memory, word, agdi::kAttrBreakEnabled, agdi::kAttrBreakDisabled);
    return 0;
  case agdi::kBpInfoKill:
    Change(s.memory, word, agdi::kAttrBreakEnabled | agdi::kAttrBreakDisabled, 0);
    return 0;
  // Unlike kBpInfoEnable, this sets the enabled bit whether or not the disabled bit was set.
  case agdi::kBpInfoSetEnabled:
    Change(s.memory, word, agdi::kAttrBreakDisabled, agdi::kAttrBreakEnabled);
    return 0;
  default:
    return 0;
  }
}

// After a loss every code returns null.
void* BreakFunc(DriverState& s, uint32_t code, void* addressPointer, void* record) {
  if (s.link.lostConnection)
    return nullptr;
  if (code == agdi::kBreakAccept)
    return record && hostbp::Type(record) == agdi::kBpTypeAccess ? nullptr : record;
  uint16_t* word = AttributeAt(s.memory, addressPointer);
  if (!word)
    return nullptr;
  switch (code) {
  case agdi::kBreakSet:
  case agdi::kBreakChange:
    // A null or disabled record marks the word disabled.
    if (record && hostbp::Enabled(record))
      Change(s.memory, word, agdi::kAttrBreakDisabled, agdi::kAttrBreakEnabled);
    else
      Change(s.memory, word, agdi::kAttrBreakEnabled, agdi::kAttrBreakDisabled);
    break;
  case agdi::kBreakKill:
    Change(s.memory, word, agdi::kAttrBreakEnabled | agdi::kAttrBreakDisabled, 0);
    break;
  default:
    break;
  }
  // The record goes back for every code that found an attribute word.
  return record;
}

} // namespace vantor
