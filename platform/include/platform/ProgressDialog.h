#pragma once
// The modal progress dialog behind which long probe operations run. On
// Windows it is dialog template 1002 of the module that links this library
// (a status line, a progress bar and its percentage); elsewhere the status and
// a progress line go to standard error when that is a terminal.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

constexpr int kProgressDialogTemplate = 1002;
constexpr int kProgressBarId = 1000;
constexpr int kProgressStatusId = 1001;
// Window messages the dialog understands (user message base + 100 and + 102);
// lParam points at a 32-bit percentage or at 8-bit text.
constexpr unsigned kSetProgressMessage = 0x0400 + 100;
constexpr unsigned kSetStatusMessage = 0x0400 + 102;

// Runs work on a worker thread while the calling thread shows the dialog, and
// returns work's result once the dialog has closed. The dialog closes only
// when the worker has finished, so a run whose work did not finish never
// reports success; when no worker thread can be started the result is false.
// When the dialog itself cannot be shown (no desktop), work runs on the
// calling thread without it. Unattended runs (PROBEX_MSGBOX_LOG set, as for
// message boxes) show no dialog: work runs on a worker thread alone.
bool RunWithProgress(const std::function<bool()>& work);

// For the running work: status text (8-bit, system code page) and percentage
// (0-100) of the current dialog; without one they go nowhere.
void SetProgressStatus(const std::string& text);
void SetProgressPercent(uint32_t percent);

// What the dialog shown by this process displays now (Windows; elsewhere
// never any). For tests and diagnostics.
struct ProgressDialogView {
  std::string caption;
  std::string status;
  std::string percentText;
  int position = 0;
};
std::optional<ProgressDialogView> ReadProgressDialog();

// Posts to that dialog what a user's action sends (Windows; false when there
// is no dialog or elsewhere). For tests of the dialog's own behaviour.
enum class UserAction { Enter, Escape, CloseButton };
bool PostUserAction(UserAction action);

} // namespace platform
