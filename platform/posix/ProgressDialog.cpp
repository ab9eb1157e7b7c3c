/*
 * Draws progress as one line on standard error, and only when standard error is a terminal; the
 * status and percent are shared under a mutex, and there is no dialog to read or drive.
 */
#include "platform/ProgressDialog.h"

#include <cstdio>
#include <mutex>

#include "platform/Environment.h"

namespace platform {

namespace {
std::mutex lineMutex;
bool showing = false;
std::string status;
uint32_t percent = 0;

void DrawLine() {
  // One line, redrawn in place.
  std::fprintf(stderr, "\r%-24.24s [%-25.*s] %3u%%", status.c_str(), static_cast<int>(percent / 4),
               "#########################", percent);
  std::fflush(stderr);
}
} // namespace

bool RunWithProgress(const std::function<bool()>& work) {
  {
    std::lock_guard<std::mutex> lock(lineMutex);
    showing = StderrIsTerminal();
    status = "Initializing...";
    percent = 0;
    if (showing)
      DrawLine();
  }
  // work runs without the lock so it can call the setters.
  bool result = work();
  std::lock_guard<std::mutex> lock(lineMutex);
  if (showing)
    std::fputc('\n', stderr);
  showing = false;
  return result;
}

void SetProgressStatus(const std::string& text) {
  std::lock_guard<std::mutex> lock(lineMutex);
  status = text.substr(0, 199);
  if (showing)
    DrawLine();
}

void SetProgressPercent(uint32_t value) {
  std::lock_guard<std::mutex> lock(lineMutex);
  percent = value > 100 ? 100 : value;
  if (showing)
    DrawLine();
}

std::optional<ProgressDialogView> ReadProgressDialog() {
  return std::nullopt;
}

bool PostUserAction(UserAction) {
  return false;
}

} // namespace platform
