// Runs, steps and the stop request, with the IDE's hit rules.
#include <chrono>
#include <condition_variable>

#include "HostCall.h"
#include "agdihost/Host.h"

namespace agdihost {

namespace {

// Sends the stop request from a second thread after a delay, unless the
// call it guards ends first: the IDE stops a run this way.
class StopTimer {
public:
  StopTimer(uint32_t delayMs, Host& host) {
    if (delayMs == 0)
      return;
    thread_ = std::thread([this, delayMs, &host] {
      std::unique_lock<std::mutex> lock(lock_);
      if (changed_.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return done_; }))
        return;
      lock.unlock();
      sent_ = true;
      result_ = host.Stop();
    });
  }
  ~StopTimer() { Finish(); }
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      done_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
      thread_.join();
  }
  bool Sent() const { return sent_; }
  uint32_t Result() const { return result_; }

private:
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
  std::atomic<bool> sent_{false};
  std::atomic<uint32_t> result_{0};
};

} // namespace

// --- Execution ---------------------------------------------------------------------------

RunOutcome Host::RunOnce(uint32_t code, uint32_t count, std::optional<uint32_t> until,
                         uint32_t stopAfterMs) {
  RunOutcome outcome;
  bool lost;
  {
    CallScope call(*this);
    uint32_t target = until.value_or(0);
    StopTimer timer(stopAfterMs, *this);
    driver_.goStep(code, count, until ? &target : nullptr);
    timer.Finish();
    lost = TakeLostNotice();
    outcome.pc = currentPc_;
    if (timer.Sent()) {
      outcome.stopResult = timer.Result();
      outcome.reason =
          outcome.stopResult == agdi::kGoStopped ? StopReason::StopRequest : StopReason::StopFailed;
    }
  }
  if (lost)
    outcome.reason = StopReason::Lost;
  return outcome;
}

RunOutcome Host::Run(uint32_t stopAfterMs) {
  auto began = std::chrono::steady_clock::now();
  bool resumed = false;
  for (;;) {
    // A run resumed after a counted or command breakpoint gets what is
    // left of the time limit.
    uint32_t remainingMs = 0;
    if (stopAfterMs) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - began)
                       .count();
      if (spent >= stopAfterMs && resumed) {
        RunOutcome outcome;
        outcome.reason = StopReason::TimeLimit;
        outcome.pc = currentPc_;
        return outcome;
      }
      remainingMs = spent >= stopAfterMs ? 1 : stopAfterMs - static_cast<uint32_t>(spent);
    }
    resumed = true;
    RunOutcome outcome = RunOnce(agdi::kGoRun, 0, std::nullopt, remainingMs);
    if (outcome.reason != StopReason::Stopped)
      return outcome;
    std::string command;
    {
      CallScope call(*this);
      Breakpoint* bp = breakpoints_.EnabledAt(outcome.pc);
      if (!bp)
        return outcome;
      // The IDE's hit rules, as the driver applies them when it steps:
      // count passes down to 1; at 1 a command text is run instead of stopping.
      if (bp->Remaining() > 1) {
        bp->SetRemaining(bp->Remaining() - 1);
        continue;
      }
      if (bp->command.empty()) {
        outcome.reason = StopReason::Breakpoint;
        outcome.breakpoint = bp->id;
        return outcome;
      }
      command = bp->command;
    }
    observer_.CommandText(command, false);
  }
}

RunOutcome Host::RunUntil(uint32_t address, uint32_t stopAfterMs) {
  RunOutcome outcome = RunOnce(agdi::kGoUntil, 0, address, stopAfterMs);
  if (outcome.reason == StopReason::Stopped && (address & 0xFFFFFF) == (outcome.pc & 0xFFFFFF))
    outcome.reason = StopReason::Reached;
  return outcome;
}

RunOutcome Host::Step(uint32_t count, uint32_t stopAfterMs) {
  RunOutcome outcome = RunOnce(agdi::kGoStep, count, std::nullopt, stopAfterMs);
  if (outcome.reason == StopReason::Stopped)
    outcome.reason = StopReason::Done;
  return outcome;
}

uint32_t Host::Stop() {
  // No call lock: the stop request is the one call the IDE makes while
  // another of its threads blocks in a run.
  return driver_.goStep(agdi::kGoStop, 0, nullptr);
}

} // namespace agdihost
