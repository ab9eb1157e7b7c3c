#include "mcs51/DebugTarget.h"

#include <algorithm>
#include <chrono>

namespace mcs51 {
namespace {

// Instructions per slice: well under a millisecond at full speed, so a
// caller never waits long for the run thread.
constexpr uint64_t kSlice = 20000;
constexpr double kClocksPerCycle = 12.0;
// How long a program that no interrupt can wake sleeps between looks.
constexpr auto kIdleSleep = std::chrono::milliseconds(2);

} // namespace

DebugTarget::DebugTarget() {
  cpu_.Reset();
}

DebugTarget::~DebugTarget() {
  StopThread(StopCause::Halt);
}

void DebugTarget::Attach(const uint8_t* code, uint32_t codeSize, uint8_t* xdata, uint32_t xdataSize,
                         uint32_t breakpointSlots) {
  std::lock_guard<std::mutex> control(controlMutex_);
  StopThread(StopCause::Halt);
  Gate gate(*this);
  cpu_.AttachCode(code, codeSize);
  cpu_.AttachXdata(xdata, xdataSize);
  slots_.assign(breakpointSlots, -1);
  RebuildBreakpoints();
}

void DebugTarget::SetClock(double hz) {
  std::lock_guard<std::mutex> control(controlMutex_);
  clockHz_ = hz > 0 ? hz : 0;
}

void DebugTarget::EnterDebug() {
  std::lock_guard<std::mutex> control(controlMutex_);
  StopThread(StopCause::Reset);
  Gate gate(*this);
  for (auto& s : slots_)
    s = -1;
  RebuildBreakpoints();
  cpu_.Reset();
  MarkStopped(StopCause::Reset, 0xFF);
}

void DebugTarget::Leave() {
  std::lock_guard<std::mutex> control(controlMutex_);
  StopThread(StopCause::Halt);
}

void DebugTarget::ResetAndRun() {
  std::lock_guard<std::mutex> control(controlMutex_);
  StopThread(StopCause::Halt);
  {
    Gate gate(*this);
    for (auto& s : slots_)
      s = -1;
    RebuildBreakpoints();
    cpu_.Reset();
    cause_ = StopCause::None;
    hitBreakpoint_ = 0xFF;
  }
  StartThread();
}

void DebugTarget::Halt() {
  std::lock_guard<std::mutex> control(controlMutex_);
  StopThread(StopCause::Halt);
}

void DebugTarget::ResetCpu() {
  std::lock_guard<std::mutex> control(controlMutex_);
  StopThread(StopCause::Reset);
  Gate gate(*this);
  cpu_.Reset();
  MarkStopped(StopCause::Reset, 0xFF);
}

void DebugTarget::Step() {
  std::lock_guard<std::mutex> control(controlMutex_);
  StopThread(StopCause::Halt);
  Gate gate(*this);
  cpu_.Step();
  MarkStopped(StopCause::Step, 0xFF);
}

void DebugTarget::Run(uint16_t pc) {
  std::lock_guard<std::mutex> control(controlMutex_);
  StopThread(StopCause::Halt);
  {
    Gate gate(*this);
    cpu_.SetPc(pc);
    cause_ = StopCause::None;
    hitBreakpoint_ = 0xFF;
  }
  StartThread();
}

// Called with controlMutex_ held and no run thread.
void DebugTarget::StartThread() {
  halt_ = false;
  running_ = true;
  thread_ = std::thread(&DebugTarget::RunThread, this, clockHz_);
}

uint16_t DebugTarget::Pc() {
  Gate gate(*this);
  return cpu_.Pc();
}

void DebugTarget::SetPc(uint16_t pc) {
  Gate gate(*this);
  cpu_.SetPc(pc);
}

bool DebugTarget::SetBreakpoint(uint32_t address, uint32_t number) {
  Gate gate(*this);
  if (number >= slots_.size() || address >= cpu_.CodeSpace())
    return false;
  slots_[number] = static_cast<int32_t>(address);
  RebuildBreakpoints();
  return true;
}

bool DebugTarget::ClearBreakpoint(uint32_t address, uint32_t number) {
  Gate gate(*this);
  if (number >= slots_.size() || address >= cpu_.CodeSpace())
    return false;
  slots_[number] = -1;
  RebuildBreakpoints();
  return true;
}

std::array<uint8_t, DebugTarget::kStatusSize> DebugTarget::StopStatus() {
  Gate gate(*this);
  std::array<uint8_t, kStatusSize> s{};
  if (cause_ == StopCause::None)
    return s;
  s[0] = s[1] = s[2] = s[3] = 1;
  s[4] = static_cast<uint8_t>(cause_);
  s[5] = hitBreakpoint_;
  return s;
}

// Called with controlMutex_ held.
void DebugTarget::StopThread(StopCause cause) {
  if (!thread_.joinable())
    return;
  halt_ = true;
  thread_.join();
  Gate gate(*this);
  if (cause_ == StopCause::None)
    MarkStopped(cause, 0xFF);
}

// Called with cpuMutex_ held.
void DebugTarget::MarkStopped(StopCause cause, uint8_t breakpoint) {
  cause_ = cause;
  hitBreakpoint_ = breakpoint;
  running_ = false;
}

void DebugTarget::RebuildBreakpoints() {
  cpu_.ClearBreakpoints();
  for (int32_t a : slots_)
    if (a >= 0)
      cpu_.SetBreakpoint(static_cast<uint32_t>(a));
}

// The first instruction of a run executes even on a breakpoint; after that a
// breakpoint stops the CPU before its instruction, also between slices.
// A program that waits in a jump to itself costs (almost) no host time: the
// rounds of the jump up to the next interrupt are skipped at once, and one
// that no interrupt can leave sleeps until a debugger call changes that.
void DebugTarget::RunThread(double hz) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  uint64_t startCycles;
  {
    Gate gate(*this);
    startCycles = cpu_.Cycles();
  }
  // A modelled clock skips at most what it can pace in one sleep.
  const uint64_t idleBudget =
      hz > 0 ? std::max<uint64_t>(1, static_cast<uint64_t>(hz / kClocksPerCycle * 0.005))
             : UINT64_MAX;
  bool first = true;
  bool asleep = false;
  while (!halt_.load()) {
    {
      std::unique_lock<std::mutex> lock(cpuMutex_);
      if (asleep && cpu_.IdleForever()) {
        lock.unlock();
        std::this_thread::sleep_for(kIdleSleep);
        continue;
      }
      asleep = false;
      if (!first && cpu_.HasBreakpoint(cpu_.CodeAddress())) {
        uint8_t number = 0xFF;
        for (size_t i = 0; i < slots_.size(); ++i)
          if (slots_[i] == static_cast<int32_t>(cpu_.CodeAddress()))
            number = static_cast<uint8_t>(i);
        MarkStopped(StopCause::Breakpoint, number);
        return;
      }
      RunOptions o;
      o.maxSteps = kSlice;
      o.breakpoints = true;
      o.halt = &halt_;
      if (hz > 0) // a modelled clock runs in slices of about a millisecond
        o.maxSteps = std::max<uint64_t>(1, static_cast<uint64_t>(hz / kClocksPerCycle / 1000));
      RunResult r = cpu_.Run(o);
      first = first && r.steps == 0;
      if (r.reason == StopReason::Breakpoint) {
        first = false;
        continue; // reported by the check above
      }
      if (!cpu_.HasBreakpoint(cpu_.CodeAddress())) {
        cpu_.SkipIdle(idleBudget);
        asleep = hz <= 0 && cpu_.IdleForever();
      }
    }
    // Let waiting callers in before the next slice.
    while (waiting_.load() > 0 && !halt_.load())
      std::this_thread::yield();
    if (hz > 0) {
      double elapsedCycles;
      {
        Gate gate(*this);
        elapsedCycles = static_cast<double>(cpu_.Cycles() - startCycles);
      }
      auto due = start + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>(elapsedCycles * kClocksPerCycle / hz));
      while (Clock::now() < due && !halt_.load())
        std::this_thread::sleep_for(
            std::min<Clock::duration>(due - Clock::now(), std::chrono::milliseconds(5)));
    }
  }
}

} // namespace mcs51
