#include "platform/ModalDialog.h"

#include <windows.h>

#include <commctrl.h>

#include <string>

#include "DialogWindows.h"
#include "platform/Text.h"

namespace platform {

namespace {

struct DialogRun;

class WindowControls final : public DialogControls {
public:
  WindowControls(HWND dialog, DialogRun& run) : dialog_(dialog), run_(run) {}

  int GetCheck(int id) override {
    return static_cast<int>(SendDlgItemMessageW(dialog_, id, BM_GETCHECK, 0, 0));
  }
  void SetCheck(int id, int state) override {
    SendDlgItemMessageW(dialog_, id, BM_SETCHECK, static_cast<WPARAM>(state), 0);
  }
  bool IsEnabled(int id) override {
    HWND control = GetDlgItem(dialog_, id);
    return control && IsWindowEnabled(control);
  }
  void Enable(int id, bool enabled) override {
    if (HWND control = GetDlgItem(dialog_, id))
      EnableWindow(control, enabled ? TRUE : FALSE);
  }
  std::string Text(int id) override {
    HWND control = GetDlgItem(dialog_, id);
    if (!control)
      return {};
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    int n = GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return WideToAnsi(text);
  }
  void AddItem(int id, const std::string& text) override {
    SendDlgItemMessageW(dialog_, id, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(AnsiToWide(text).c_str()));
  }
  void InsertItem(int id, int index, const std::string& text) override {
    SendDlgItemMessageW(dialog_, id, CB_INSERTSTRING, static_cast<WPARAM>(index),
                        reinterpret_cast<LPARAM>(AnsiToWide(text).c_str()));
  }
  int Selection(int id) override {
    return static_cast<int>(SendDlgItemMessageW(dialog_, id, CB_GETCURSEL, 0, 0));
  }
  void Select(int id, int index) override {
    SendDlgItemMessageW(dialog_, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  bool AddTooltip(int id, const std::string& text) override;
  void End(int result) override;

private:
  HWND dialog_;
  DialogRun& run_;
};

struct DialogRun {
  DialogBehaviour* behaviour = nullptr;
  HWND dialog = nullptr;
  HWND tooltip = nullptr;
  bool ended = false;
  // The window was destroyed without an end (with its owner, for instance).
  bool gone = false;
  bool loopDone = false;
  int result = 0;
};

bool WindowControls::AddTooltip(int id, const std::string& text) {
  HWND control = GetDlgItem(dialog_, id);
  if (!control)
    return false;
  if (!run_.tooltip) {
    run_.tooltip = CreateWindowExW(
        WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog_, nullptr, nullptr, nullptr);
    if (!run_.tooltip) {
      OutputDebugStringW(L"probex: no tooltip control for the dialog\n");
      return false;
    }
    // Long texts break at the width and at their own line breaks.
    SendMessageW(run_.tooltip, TTM_SETMAXTIPWIDTH, 0, 400);
  }
  std::wstring wide = AnsiToWide(text);
  TTTOOLINFOW tool{};
  // The size every version of the common controls takes: sizeof covers the
  // version-6 member too, and version 5 (a host without a version-6
  // manifest) refuses it.
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_IDISHWND;
  tool.hwnd = dialog_;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = wide.data();
  if (SendMessageW(run_.tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)))
    return true;
  // Nothing the user could act on: a note for a debugger's output.
  OutputDebugStringW(
      (L"probex: the tooltip control refused the tool of control " + std::to_wstring(id) + L"\n")
          .c_str());
  return false;
}

void WindowControls::End(int result) {
  run_.ended = true;
  run_.result = result;
  // A handler may run inside a sent message, which GetMessage serves without
  // returning: wake the dialog's loop so that it sees the end.
  PostMessageW(dialog_, WM_NULL, 0, 0);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* run = reinterpret_cast<DialogRun*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
  case WM_INITDIALOG: {
    run = reinterpret_cast<DialogRun*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    run->dialog = dialog;
    CentreOnWorkArea(dialog);
    WindowControls controls(dialog, *run);
    run->behaviour->OnInit(controls);
    return TRUE; // the default focus
  }
  case WM_COMMAND: {
    if (!run || run->ended)
      return TRUE;
    WindowControls controls(dialog, *run);
    run->behaviour->OnCommand(controls, LOWORD(wParam), HIWORD(wParam));
    return TRUE;
  }
  case WM_DESTROY:
    // Destroyed from outside (its owner went, and Windows took the dialog
    // along): the modal loop must end, and it may be waiting for a message.
    if (run && !run->ended && !run->loopDone) {
      run->gone = true;
      PostMessageW(nullptr, WM_NULL, 0, 0);
    }
    return FALSE;
  case WM_CLOSE:
    // The close box counts as Cancel, also for templates without a Cancel button.
    if (run && !run->ended) {
      WindowControls controls(dialog, *run);
      run->behaviour->OnCommand(controls, IDCANCEL, BN_CLICKED);
    }
    return TRUE;
  default:
    return FALSE;
  }
}

} // namespace

int RunModalDialog(const void* addressInModule, int templateId, DialogBehaviour& behaviour,
                   DialogOwner owner) {
  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&classes);

  HWND ownerWindow = owner == DialogOwner::ActiveWindow ? GetActiveWindow() : nullptr;
  DialogRun run;
  run.behaviour = &behaviour;
  HWND dialog = CreateDialogParamW(ModuleContaining(addressInModule), MAKEINTRESOURCEW(templateId),
                                   ownerWindow, DialogProc, reinterpret_cast<LPARAM>(&run));
  if (!dialog)
    return -1;

  // A dialog ended while it opened is never shown and takes no input.
  bool ownerDisabled = false;
  if (!run.ended) {
    if (ownerWindow && IsWindowEnabled(ownerWindow)) {
      EnableWindow(ownerWindow, FALSE);
      ownerDisabled = true;
    }
    ShowWindow(dialog, SW_SHOWNORMAL);
    SetForegroundWindow(dialog);
  }
  // The dialog's own loop, so that mouse moves reach the tooltip control
  // before the dialog handles them.
  bool quit = false;
  WPARAM quitCode = 0;
  MSG msg;
  while (!run.ended && !run.gone) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      quit = true;
      quitCode = msg.wParam;
      break;
    }
    if (got == -1)
      break;
    if (msg.message == WM_MOUSEMOVE && run.tooltip &&
        (msg.hwnd == dialog || IsChild(dialog, msg.hwnd)))
      SendMessageW(run.tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
    if (!IsDialogMessageW(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  run.loopDone = true;
  // A dialog that is gone took its tooltip control (which it owns) along, and
  // usually its owner went first.
  if (ownerDisabled && IsWindow(ownerWindow))
    EnableWindow(ownerWindow, TRUE);
  if (!run.gone) {
    if (run.tooltip)
      DestroyWindow(run.tooltip);
    DestroyWindow(dialog);
  }
  if (ownerDisabled && IsWindow(ownerWindow))
    SetActiveWindow(ownerWindow);
  if (quit) {
    // The thread is ending: leave the quit request for its own loop.
    PostQuitMessage(static_cast<int>(quitCode));
    return run.ended ? run.result : -1;
  }
  return run.ended ? run.result : -1;
}

} // namespace platform
