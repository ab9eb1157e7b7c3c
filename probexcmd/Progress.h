#pragma once
// A progress bar for erase, write and read-back, drawn on standard error when
// that is a terminal. Standard output keeps its lines either way, so scripts
// that read it see no difference.
#include <functional>
#include <iosfwd>
#include <mutex>

#include "Progapi.h"

namespace probexcmd {

class ProgressBar {
public:
  // Draws nothing when out is null.
  explicit ProgressBar(std::ostream* out, progapi::ProgressFn transferProgress = nullptr)
      : out_(out), transferProgress_(transferProgress) {}

  // Redraws the bar of phase in place (percent is clipped to 100).
  void Show(const char* phase, unsigned percent);
  // Draws the phase complete and ends its line.
  void Done(const char* phase);
  // Runs one transfer on this thread while another thread follows the API's
  // transfer progress and redraws the bar; the bar ends complete.
  void Follow(const char* phase, const std::function<void()>& transfer);

private:
  std::ostream* out_;
  progapi::ProgressFn transferProgress_;
  std::mutex lock_;
};

} // namespace probexcmd
