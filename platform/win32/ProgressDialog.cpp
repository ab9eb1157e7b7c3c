/*
 * Runs a work function on a worker thread behind a modal progress dialog and returns its result.
 * RunWithProgress passes a ProgressRun to the dialog procedure. WM_INITDIALOG stores it in
 * DWLP_USER, publishes the dialog in currentDialog and starts the worker. The worker posts
 * kWorkerDoneMessage as its last step, and that message ends the dialog. SetProgressStatus and
 * SetProgressPercent send to currentDialog from any thread. PostUserAction and ReadProgressDialog
 * find the dialog again by enumeration, so tests can act on it and read it.
 */
#include "platform/ProgressDialog.h"

#include "platform/Environment.h"

#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <string>
#include <system_error>
#include <thread>

#include "DialogWindows.h"

namespace platform {

namespace {
// Posted by the worker as its last action; the user's close (WM_CLOSE, Esc)
// is refused while the worker runs, so only this ends a run.
constexpr UINT kWorkerDoneMessage = WM_USER + 103;

// Shared by the dialog thread and the worker. The worker writes result before it sets finished and
// before it posts, and RunWithProgress reads both only after join.
struct ProgressRun {
  const std::function<bool()>* work = nullptr;
  std::thread worker;
  std::atomic<bool> finished{false};
  bool result = false;
  HWND percentLabel = nullptr;
};

// Set when the dialog initialises and cleared once DialogBoxParamW returns; while null, the
// progress setters send nothing.
std::atomic<HWND> currentDialog{nullptr};

// The module that linked this library holds template 1002.
HINSTANCE ThisModule() {
  // Passing an address inside this code picks the module it was linked into, not the process
  // executable.
  return ModuleContaining(reinterpret_cast<const void*>(&ThisModule));
}

// The percentage label has no ID of its own: it is the child that is neither
// the bar nor the status line.
HWND FindPercentLabel(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(child);
    if (id != kProgressBarId && id != kProgressStatusId)
      return child;
  }
  return nullptr;
}

std::wstring FromThreadCodePage(const char* text) {
  // A length of -1 makes the count include the terminator; on failure n is 0 and the result stays
  // empty. The text is then cut to 199 characters.
  int n = MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, nullptr, 0);
  std::wstring wide(n > 0 ? n : 1, L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, wide.data(), n);
  wide.resize(wcslen(wide.c_str()));
  if (wide.size() > 199)
    wide.resize(199);
  return wide;
}

std::string ToAnsi(const std::wstring& wide) {
  int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  // n includes the terminator, so 1 or less means nothing to convert.
  if (n <= 1)
    return {};
  std::string text(n, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text.data(), n, nullptr, nullptr);
  text.resize(n - 1);
  return text;
}

std::string WindowText(HWND window) {
  if (!window)
    return {};
  wchar_t buffer[256] = {};
  // Window text longer than 255 characters is cut.
  GetWindowTextW(window, buffer, 256);
  return ToAnsi(buffer);
}

INT_PTR CALLBACK ProgressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages before WM_INITDIALOG see no run, hence the null check in kSetProgressMessage.
  auto* run = reinterpret_cast<ProgressRun*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
  case WM_INITDIALOG: {
    run = reinterpret_cast<ProgressRun*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    run->percentLabel = FindPercentLabel(dialog);
    CentreOnWorkArea(dialog);
    SetDlgItemTextW(dialog, kProgressStatusId, L"Initializing...");
    SendDlgItemMessageW(dialog, kProgressBarId, PBM_SETRANGE32, 0, 100);
    // Published before the worker starts so the worker's first progress calls already reach this
    // dialog.
    currentDialog = dialog;
    try {
      run->worker = std::thread([run, dialog] {
        bool result = (*run->work)();
        run->result = result;
        run->finished = true;
        PostMessageW(dialog, kWorkerDoneMessage, 0, 0);
      });
    } catch (const std::system_error&) {
      // Nothing will run: end at once with failure rather than wait for the user.
      run->result = false;
      EndDialog(dialog, 0);
    }
    return TRUE;
  }
  case kSetProgressMessage: {
    // The value lives on the caller's stack; it is only valid because SetProgressPercent sends
    // synchronously.
    auto percent = *reinterpret_cast<const int32_t*>(lParam);
    SendDlgItemMessageW(dialog, kProgressBarId, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    if (run && run->percentLabel)
      SetWindowTextW(run->percentLabel, (std::to_wstring(percent) + L"%").c_str());
    return TRUE;
  }
  case kSetStatusMessage:
    SetDlgItemTextW(dialog, kProgressStatusId,
                    FromThreadCodePage(reinterpret_cast<const char*>(lParam)).c_str());
    return TRUE;
  case kWorkerDoneMessage:
    // The result 1 only marks a normal end; the work's own result is read from run after join.
    EndDialog(dialog, 1);
    return TRUE;
  case WM_COMMAND:
    // Enter (IDOK) is ignored; so is Esc (IDCANCEL) while the worker runs.
    if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
      return TRUE;
    return FALSE;
  case WM_CLOSE:
    // The operation must not go on unseen: the dialog stays until it ends.
    return TRUE;
  default:
    return FALSE;
  }
}
BOOL CALLBACK FindOwnProgressDialog(HWND window, LPARAM param) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t cls[32] = {};
  GetClassNameW(window, cls, 32);
  // A progress dialog is recognised as a dialog-class window of this process that has both the bar
  // and the status control.
  if (pid == GetCurrentProcessId() && wcscmp(cls, L"#32770") == 0 &&
      GetDlgItem(window, kProgressBarId) && GetDlgItem(window, kProgressStatusId)) {
    *reinterpret_cast<HWND*>(param) = window;
    return FALSE;
  }
  return TRUE;
}
} // namespace

bool RunWithProgress(const std::function<bool()>& work) {
  // A non-empty PROBEX_MSGBOX_LOG runs the work on a thread that is joined at once, with no
  // window; if the thread cannot start, the result is false.
  if (auto log = GetEnv("PROBEX_MSGBOX_LOG"); log && !log->empty()) {
    // Unattended: no window is shown, as with the message boxes.
    bool result = false;
    try {
      std::thread worker([&] { result = work(); });
      worker.join();
    } catch (const std::system_error&) {
      return false;
    }
    return result;
  }
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  ProgressRun run;
  run.work = &work;
  // Blocks in the dialog's modal loop until EndDialog; -1 means the dialog could not be created.
  INT_PTR ended = DialogBoxParamW(ThisModule(), MAKEINTRESOURCEW(kProgressDialogTemplate), nullptr,
                                  ProgressProc, reinterpret_cast<LPARAM>(&run));
  currentDialog = nullptr;
  // A worker exists only if the thread started; true is returned only when it finished and the
  // work reported success.
  if (run.worker.joinable()) {
    run.worker.join();
    return run.finished && run.result;
  }
  if (ended == -1) {
    // No dialog could be shown (no desktop, no template): do the work anyway.
    return work();
  }
  // The dialog opened but the thread could not start, so the work never ran.
  return false;
}

void SetProgressStatus(const std::string& text) {
  if (HWND dialog = currentDialog.load())
    SendMessageW(dialog, kSetStatusMessage, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void SetProgressPercent(uint32_t percent) {
  int32_t value = static_cast<int32_t>(percent);
  if (HWND dialog = currentDialog.load())
    SendMessageW(dialog, kSetProgressMessage, 0, reinterpret_cast<LPARAM>(&value));
}

namespace {
HWND FindOwnDialog() {
  HWND found = nullptr;
  EnumWindows(FindOwnProgressDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}
} // namespace

bool PostUserAction(UserAction action) {
  // Posted messages mimic a user: the dialog procedure ignores Enter and Esc and refuses close, so
  // this only tests that refusal. The result is false when no dialog is open.
  HWND dialog = FindOwnDialog();
  if (!dialog)
    return false;
  switch (action) {
  case UserAction::Enter:
    return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  case UserAction::Escape:
    return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  case UserAction::CloseButton:
    return PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
  return false;
}

std::optional<ProgressDialogView> ReadProgressDialog() {
  struct {
    HWND found = nullptr;
  } search;
  search.found = FindOwnDialog();
  if (!search.found)
    return std::nullopt;
  ProgressDialogView view;
  view.caption = WindowText(search.found);
  view.status = WindowText(GetDlgItem(search.found, kProgressStatusId));
  view.percentText = WindowText(FindPercentLabel(search.found));
  view.position =
      static_cast<int>(SendDlgItemMessageW(search.found, kProgressBarId, PBM_GETPOS, 0, 0));
  return view;
}

} // namespace platform
