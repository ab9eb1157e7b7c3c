#pragma once
// Running, stepping and stopping the MCU, the stop poll, the trace history
// and the serial window.
#include <cstdint>

namespace vantor {

// One poll: false when the target does not answer or the probe failed;
// otherwise stopped tells. quick: a single PC read when no breakpoint is
// installed.
bool CheckStopped(bool* stopped, bool quick);
// Runs until the target address (or, without one, a breakpoint) or a stop.
void RunUntil(const uint32_t* targetAddress);

void ResetHistory();

// The exports' bodies.
uint32_t GoStep(uint32_t code, uint32_t count, void* addressPointer);
uint32_t HistFunc(uint32_t code, int32_t index, int32_t direction);
uint32_t Serial(uint32_t code, uint32_t first, uint32_t second, void* third);

} // namespace vantor
