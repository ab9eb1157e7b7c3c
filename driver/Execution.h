#pragma once
// Running, stepping and stopping the MCU, the stop poll, the trace history
// and the serial window.
#include <cstdint>

#include "DriverState.h"

namespace vantor {

// One poll: false when the target does not answer or the probe failed;
// otherwise stopped tells. quick: a single PC read when no breakpoint is
// installed.
bool CheckStopped(DriverState& s, bool* stopped, bool quick);
// Runs until the target address (or, without one, a breakpoint) or a stop.
void RunUntil(DriverState& s, const uint32_t* targetAddress);

void ResetHistory(RunState& run);

// The exports' bodies.
uint32_t GoStep(DriverState& s, uint32_t code, uint32_t count, void* addressPointer);
uint32_t HistFunc(DriverState& s, uint32_t code, int32_t index, int32_t direction);
uint32_t Serial(DriverState& s, uint32_t code, uint32_t first, uint32_t second, void* third);

} // namespace vantor
