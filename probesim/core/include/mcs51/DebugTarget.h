#pragma once
// The core as a debugger sees a chip: held at reset on entry, run on its own
// thread (as fast as possible or at a modelled clock), halted between
// instructions, single-stepped, with a small set of hardware breakpoints.
// Every call is answered promptly while the program runs: the run thread
// executes in short slices and lets callers in between them.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "mcs51/Cpu.h"

namespace mcs51 {

// Why the target last stopped (byte 4 of the stop status).
enum class StopCause : uint8_t {
  None = 0, // running
  Reset = 1,
  Halt = 2,
  Breakpoint = 3,
  Step = 4,
};

class DebugTarget {
public:
  static constexpr size_t kStatusSize = 7;

  DebugTarget();
  ~DebugTarget();
  DebugTarget(const DebugTarget&) = delete;
  DebugTarget& operator=(const DebugTarget&) = delete;

  // Memories of the chip; they must outlive the target or the next Attach.
  // breakpointSlots: hardware breakpoint numbers 0..breakpointSlots-1 exist.
  void Attach(const uint8_t* code, uint32_t codeSize, uint8_t* xdata, uint32_t xdataSize,
              uint32_t breakpointSlots);
  // Oscillator clock in Hz to model while running (12 clocks a machine
  // cycle); 0 runs as fast as possible.
  void SetClock(double hz);

  // Stops the program and holds the CPU at reset (PC 0), breakpoints cleared.
  void EnterDebug();
  // Stops the program; nothing else changes.
  void Leave();

  void Halt();
  void ResetCpu(); // reset, stays stopped
  void Step();     // one instruction; halts a running program first
  void Run(uint16_t pc);
  bool Running() const { return running_.load(); }

  uint16_t Pc();
  void SetPc(uint16_t pc);

  // False when the number or the address is outside the target's range.
  bool SetBreakpoint(uint32_t address, uint32_t number);
  bool ClearBreakpoint(uint32_t address, uint32_t number);

  // Bytes 0-3 are all 0 while the program runs and all 1 once it stopped;
  // then byte 4 is the StopCause and byte 5 the number of the breakpoint hit
  // (0xFF for none). Byte 6 is 0.
  std::array<uint8_t, kStatusSize> StopStatus();

  // Runs fn with the CPU between instructions (the run thread waits).
  template <typename Fn> auto WithCpu(Fn&& fn) {
    Gate gate(*this);
    return fn(cpu_);
  }

private:
  // Lets a caller in between two slices of the run thread.
  struct Gate {
    explicit Gate(DebugTarget& t) : t_(t) {
      t_.waiting_.fetch_add(1);
      lock_ = std::unique_lock<std::mutex>(t_.cpuMutex_);
      t_.waiting_.fetch_sub(1);
    }
    DebugTarget& t_;
    std::unique_lock<std::mutex> lock_;
  };

  void StopThread(StopCause cause);
  void RunThread(double hz);
  void MarkStopped(StopCause cause, uint8_t breakpoint);
  void RebuildBreakpoints();

  Cpu cpu_;
  std::mutex cpuMutex_;           // held by the run thread while it executes a slice
  std::mutex controlMutex_;       // serialises run/halt/step/enter
  std::atomic<int> waiting_{0};   // callers waiting for cpuMutex_
  std::atomic<bool> halt_{false}; // asks the run thread to stop
  std::atomic<bool> running_{false};
  std::thread thread_;
  double clockHz_ = 0;

  std::vector<int32_t> slots_; // address per breakpoint number, -1 unused
  StopCause cause_ = StopCause::Reset;
  uint8_t hitBreakpoint_ = 0xFF;
};

} // namespace mcs51
