#pragma once
// The host's breakpoints in the probe's hardware breakpoints: the breakpoint
// stack, installing before a run and removing after it, and the breakpoint
// queries of the host.
#include <cstdint>

#include "DriverState.h"

namespace vantor {

// The host's breakpoint records (AgdiHost.h offsets).
namespace hostbp {
void* First(const HostBinding& host);
void* Next(void* record);
uint32_t Type(const void* record);
bool Enabled(const void* record);
uint32_t Address(const void* record);
bool IsEnabledAddressBreakpoint(const void* record);
} // namespace hostbp

// The probe's hardware breakpoints as the stack fills them: the stack, the
// debug port that sets and clears them, and how many the chip has.
struct HardwareBreakpoints {
  BreakpointState& state;
  DebugPort* port;
  int32_t capacity;
};
HardwareBreakpoints HardwareOf(DriverState& s);

bool PushBreakpoint(const HardwareBreakpoints& hw, const void* record);
bool PopBreakpoint(const HardwareBreakpoints& hw);
bool HasAddressBreakpoint(const HostBinding& host, uint32_t address);
// Counts the enabled conditional and access breakpoints of the host's list.
void ScanBreakpoints(BreakpointState& b, const HostBinding& host);
// Installs the host's enabled address breakpoints before a run, or removes
// exactly what the last install put into the probe.
bool SyncBreakpoints(const HardwareBreakpoints& hw, const HostBinding& host, bool install);

// The exports' bodies.
uint32_t BpInfo(DriverState& s, uint32_t code, void* addressPointer);
void* BreakFunc(DriverState& s, uint32_t code, void* addressPointer, void* record);

} // namespace vantor
