/*
 * Draws a one-line text bar that redraws itself in place with a carriage return. `Show` and `Done`
 * are used directly for steps the caller counts itself. `Follow` runs a blocking transfer on the
 * calling thread while a watcher thread polls the API's progress callback every 50 ms. `lock_`
 * keeps the two threads from interleaving their writes to the stream.
 */
#include "Progress.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ostream>
#include <thread>

namespace probexcmd {

namespace {
constexpr unsigned kBarWidth = 30;
constexpr auto kPollInterval = std::chrono::milliseconds(50);
} // namespace

void ProgressBar::Show(const char* phase, unsigned percent) {
  if (!out_)
    return;
  if (percent > 100)
    percent = 100;
  char bar[kBarWidth + 1];
  // The number of filled cells is scaled to the 30-cell bar: 50% gives 15 '#' and 15 '.'.
  unsigned filled = percent * kBarWidth / 100;
  for (unsigned i = 0; i < kBarWidth; ++i)
    bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = 0;
  char line[96];
  std::snprintf(line, sizeof line, "\r%-6s [%s] %3u%%", phase, bar, percent);
  std::lock_guard<std::mutex> guard(lock_);
  *out_ << line << std::flush;
}

void ProgressBar::Done(const char* phase) {
  Show(phase, 100);
  if (out_) {
    std::lock_guard<std::mutex> guard(lock_);
    *out_ << '\n' << std::flush;
  }
}

void ProgressBar::Follow(const char* phase, const std::function<void()>& transfer) {
  // With no stream or no progress callback, the transfer runs alone, and a complete bar is drawn
  // only if there is a stream.
  if (!out_ || !transferProgress_) {
    transfer();
    if (out_)
      Done(phase);
    return;
  }
  Show(phase, 0);
  std::mutex waitLock;
  std::condition_variable finished;
  bool done = false;
  // The transfer blocks its thread; the percentage is read from another one,
  // as the API allows while a transaction runs.
  std::thread watcher([&] {
    std::unique_lock<std::mutex> guard(waitLock);
    // `wait_for` with a predicate returns true once `done` is set, so the watcher redraws every 50
    // ms until then. Setting `done` under `waitLock` and notifying wakes it at once.
    while (!finished.wait_for(guard, kPollInterval, [&] { return done; }))
      Show(phase, static_cast<unsigned>(transferProgress_()));
  });
  transfer();
  {
    std::lock_guard<std::mutex> guard(waitLock);
    done = true;
  }
  finished.notify_one();
  // Joining before `Done` makes sure no late `Show` from the watcher overwrites the final 100%
  // line.
  watcher.join();
  Done(phase);
}

} // namespace probexcmd
