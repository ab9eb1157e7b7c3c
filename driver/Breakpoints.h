#pragma once
// The host's breakpoints in the probe's hardware breakpoints: the breakpoint
// stack, installing before a run and removing after it, and the breakpoint
// queries of the host.
#include <cstdint>

namespace vantor {

// The host's breakpoint records (AgdiHost.h offsets).
namespace hostbp {
void* First();
void* Next(void* record);
uint32_t Type(const void* record);
bool Enabled(const void* record);
uint32_t Address(const void* record);
bool IsEnabledAddressBreakpoint(const void* record);
} // namespace hostbp

bool PushBreakpoint(const void* record);
bool PopBreakpoint();
bool HasAddressBreakpoint(uint32_t address);
// Counts the enabled conditional and access breakpoints of the host's list.
void ScanBreakpoints();
bool SyncBreakpoints(bool install, uint32_t pc);

// The exports' bodies.
uint32_t BpInfo(uint32_t code, void* addressPointer);
void* BreakFunc(uint32_t code, void* addressPointer, void* record);

} // namespace vantor
