#pragma once
// Lets testsupport/window_screenshot.sh photograph the screen while a window
// is shown: without SCREENSHOT_DIR in the environment nothing happens.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "StagePaths.h"
#include "platform/Environment.h"

namespace testsupport {

inline void OfferScreenshot(const std::string& name) {
  auto dir = platform::GetEnv("SCREENSHOT_DIR");
  if (!dir || dir->empty())
    return;
  // Let the window paint before the picture is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  WriteFile(Join(*dir, name + ".up"), "up\n");
  const std::string done = Join(*dir, name + ".done");
  for (int i = 0; i < 300; ++i) {
    if (std::FILE* f = std::fopen(done.c_str(), "rb")) {
      std::fclose(f);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

} // namespace testsupport
