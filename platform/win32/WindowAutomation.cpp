/*
 * Drives and inspects this process's dialogs through window handles: finding one by caption,
 * reading windows, controls, combo lists and tooltips into view structs, and sending clicks,
 * selections, keys and close requests as a user would. WindowRef values are window handles
 * converted by H, such as those from WaitForDialog or OpenHostWindow. Waits poll in 10 ms steps. A
 * small host window class gives callers a top-level window of their own. Version5Tooltips replaces
 * the global tooltip class with one that rejects oversized TTTOOLINFOW structures while the object
 * lives, and restores the system class when it is destroyed.
 */
#include "platform/WindowAutomation.h"

#include <windows.h>

#include <commctrl.h>

#include <cwctype>
#include <string>
#include <vector>

namespace platform {

namespace {
HWND H(WindowRef window) {
  return reinterpret_cast<HWND>(window);
}

struct CaptionSearch {
  const std::wstring* caption;
  HWND found = nullptr;
};

// Only visible dialog-class windows of this process match; the caption must be equal, and the
// first match stops the enumeration.
BOOL CALLBACK MatchCaption(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<CaptionSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId() || !IsWindowVisible(window))
    return TRUE;
  wchar_t cls[32] = {};
  GetClassNameW(window, cls, 32);
  if (wcscmp(cls, L"#32770") != 0)
    return TRUE;
  // Read without a message to the window's thread, which may be busy (in
  // the middle of loading a module or opening this very dialog).
  wchar_t text[256] = {};
  InternalGetWindowText(window, text, 256);
  if (*search->caption == text) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

std::wstring TextOf(HWND window) {
  // The extra character is room for the terminator; the string is then cut to the count actually
  // copied.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  int n = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

struct TooltipSearch {
  HWND dialog;
  HWND found = nullptr;
};

BOOL CALLBACK MatchTooltip(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<TooltipSearch*>(param);
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, 64);
  // The class name is compared without case; the tooltip must be owned by this dialog.
  if (_wcsicmp(cls, TOOLTIPS_CLASSW) == 0 && GetWindow(window, GW_OWNER) == search->dialog) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindTooltip(HWND dialog) {
  TooltipSearch search{dialog};
  // Only the dialog thread's top-level windows are searched, so this finds a tooltip only when it
  // was created on the dialog's thread.
  EnumThreadWindows(GetWindowThreadProcessId(dialog, nullptr), MatchTooltip,
                    reinterpret_cast<LPARAM>(&search));
  return search.found;
}
} // namespace

WindowRef WaitForDialog(const std::wstring& caption, int timeoutMs) {
  // The search runs once even with a zero timeout. For timeoutMs 25, searches run at 0, 10, 20 and
  // 30 ms of sleeping before 0 is returned. Time spent enumerating is not counted.
  for (int waited = 0;; waited += 10) {
    CaptionSearch search{&caption};
    EnumWindows(MatchCaption, reinterpret_cast<LPARAM>(&search));
    if (search.found)
      return reinterpret_cast<WindowRef>(search.found);
    if (waited >= timeoutMs)
      return 0;
    Sleep(10);
  }
}

// Polls like WaitForDialog; true as soon as the handle no longer names a window.
bool WaitForWindowGone(WindowRef window, int timeoutMs) {
  for (int waited = 0;; waited += 10) {
    if (!IsWindow(H(window)))
      return true;
    if (waited >= timeoutMs)
      return false;
    Sleep(10);
  }
}

WindowView ReadWindow(WindowRef ref) {
  WindowView view;
  HWND window = H(ref);
  // A null or destroyed window gives a default view with exists false.
  if (!window || !IsWindow(window))
    return view;
  view.exists = true;
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, 64);
  view.className = cls;
  // Lowercased so a class name such as "Button" compares as "button".
  for (auto& c : view.className)
    c = static_cast<wchar_t>(std::towlower(c));
  view.text = TextOf(window);
  view.style = static_cast<uint32_t>(GetWindowLongW(window, GWL_STYLE));
  view.exStyle = static_cast<uint32_t>(GetWindowLongW(window, GWL_EXSTYLE));
  view.enabled = IsWindowEnabled(window) != FALSE;
  view.visible = IsWindowVisible(window) != FALSE;
  if (view.className == L"button")
    view.check = static_cast<int>(SendMessageW(window, BM_GETCHECK, 0, 0));
  view.hasOwner = GetWindow(window, GW_OWNER) != nullptr;
  view.isActive = GetForegroundWindow() == window;

  // Pixels to dialog units of the dialog that holds the window (or is it).
  HWND parent = GetParent(window);
  // A child control is measured in its parent dialog's units, and a top-level window in its own.
  const bool child = parent && (view.style & WS_CHILD);
  HWND dialog = child ? parent : window;
  // After MapDialogRect, right holds the pixels for 4 horizontal units and bottom the pixels for 8
  // vertical units.
  RECT units{0, 0, 4, 8};
  // Pixels for 4 horizontal and 8 vertical dialog units; fails for windows
  // that are not dialogs.
  if (MapDialogRect(dialog, &units) && units.right > 0 && units.bottom > 0) {
    auto toUnitsX = [&](long px) {
      // Rounds to the nearest unit: with 6 pixels per 4 units, 75 px gives (300 + 3) / 6 = 50.
      return static_cast<int>((px * 4 + units.right / 2) / units.right);
    };
    auto toUnitsY = [&](long px) {
      // With 13 pixels per 8 units, 26 px gives (208 + 6) / 13 = 16.
      return static_cast<int>((px * 8 + units.bottom / 2) / units.bottom);
    };
    RECT box{};
    if (child) {
      GetWindowRect(window, &box);
      // The screen rectangle is mapped into the parent's client coordinates; only children get x
      // and y.
      MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&box), 2);
      view.x = toUnitsX(box.left);
      view.y = toUnitsY(box.top);
    } else {
      // A top-level dialog's size comes from its client area, so frame and caption are left out.
      GetClientRect(window, &box);
    }
    view.w = toUnitsX(box.right - box.left);
    view.h = toUnitsY(box.bottom - box.top);
  }
  return view;
}

WindowView ReadControl(WindowRef dialog, int id) {
  HWND control = GetDlgItem(H(dialog), id);
  if (!control)
    return {};
  return ReadWindow(reinterpret_cast<WindowRef>(control));
}

std::vector<int> ControlOrder(WindowRef dialog) {
  std::vector<int> ids;
  for (HWND child = GetWindow(H(dialog), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(child);
    // IDs 0 and 0xFFFF are both reported as -1, so unnamed controls look alike whichever way the
    // ID was stored.
    ids.push_back(id == 0xFFFF || id == 0 ? -1 : id);
  }
  return ids;
}

std::vector<std::wstring> UnnamedControlTexts(WindowRef dialog) {
  std::vector<std::wstring> texts;
  for (HWND child = GetWindow(H(dialog), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(child);
    // The same three forms of unnamed ID as ControlOrder, so both lists pick the same controls.
    if (id == 0xFFFF || id == 0 || id == -1)
      texts.push_back(TextOf(child));
  }
  return texts;
}

std::vector<WindowView> ReadControls(WindowRef dialog) {
  std::vector<WindowView> views;
  for (HWND child = GetWindow(H(dialog), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    views.push_back(ReadWindow(reinterpret_cast<WindowRef>(child)));
  return views;
}

std::vector<std::wstring> ComboItems(WindowRef dialog, int id) {
  std::vector<std::wstring> items;
  HWND combo = GetDlgItem(H(dialog), id);
  if (!combo)
    return items;
  int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    int length = static_cast<int>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0));
    // A negative length such as CB_ERR gives a one-character buffer; the text is then cut at the
    // first null.
    std::wstring text(static_cast<size_t>(length > 0 ? length : 0) + 1, L'\0');
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    text.resize(wcslen(text.c_str()));
    items.push_back(text);
  }
  return items;
}

int ComboSelection(WindowRef dialog, int id) {
  HWND combo = GetDlgItem(H(dialog), id);
  // -1 when the control is missing; CB_GETCURSEL itself gives CB_ERR when nothing is selected.
  return combo ? static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)) : -1;
}

std::vector<TooltipView> ReadTooltips(WindowRef dialog) {
  std::vector<TooltipView> tools;
  HWND tooltip = FindTooltip(H(dialog));
  if (!tooltip)
    return tools;
  int count = static_cast<int>(SendMessageW(tooltip, TTM_GETTOOLCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    // The control copies the whole text without a size: the buffer is larger
    // than any tooltip text the control keeps.
    std::wstring text(4096, L'\0');
    TTTOOLINFOW tool{};
    // The smaller size is accepted by both control versions and passes Version5TooltipProc's
    // check.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.lpszText = text.data();
    if (!SendMessageW(tooltip, TTM_ENUMTOOLSW, static_cast<WPARAM>(i),
                      reinterpret_cast<LPARAM>(&tool)))
      continue;
    TooltipView view;
    // With TTF_IDISHWND, uId holds the control's window, whose ID is looked up; otherwise uId is
    // the ID.
    view.controlId = (tool.uFlags & TTF_IDISHWND) ? GetDlgCtrlID(reinterpret_cast<HWND>(tool.uId))
                                                  : static_cast<int>(tool.uId);
    // The text is kept only if the control wrote into this buffer; otherwise the view's text stays
    // empty.
    if (tool.lpszText == text.data()) {
      text.resize(wcslen(text.c_str()));
      view.text = text;
    }
    tools.push_back(view);
  }
  return tools;
}

void Click(WindowRef dialog, int id) {
  if (HWND button = GetDlgItem(H(dialog), id))
    SendMessageW(button, BM_CLICK, 0, 0);
}

void ChooseComboItem(WindowRef dialog, int id, int index) {
  HWND combo = GetDlgItem(H(dialog), id);
  if (!combo)
    return;
  // CB_SETCURSEL does not notify the parent, so CBN_SELCHANGE is sent to the dialog to run its
  // selection handler.
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageW(H(dialog), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
}

void PressKey(WindowRef dialog, Key key) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  HWND target = H(dialog);
  // The key goes to the focused control when it belongs to the dialog, and to the dialog
  // otherwise.
  if (GetGUIThreadInfo(GetWindowThreadProcessId(H(dialog), nullptr), &info) && info.hwndFocus &&
      (info.hwndFocus == H(dialog) || IsChild(H(dialog), info.hwndFocus)))
    target = info.hwndFocus;
  WPARAM vk = key == Key::Enter ? VK_RETURN : VK_ESCAPE;
  PostMessageW(target, WM_KEYDOWN, vk, 1);
  // lParam gives a repeat count of 1; on key-up, bit 30 marks the key as down before and bit 31
  // marks the release.
  PostMessageW(target, WM_KEYUP, vk, 1 | (1u << 30) | (1u << 31));
}

void PressCloseBox(WindowRef window) {
  // Posted, so the caller does not wait for the window's handling.
  PostMessageW(H(window), WM_SYSCOMMAND, SC_CLOSE, 0);
}

namespace {
const wchar_t kHostClass[] = L"ProbexOutsideHost";

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The default for WM_CLOSE destroys the window; nothing else is needed.
  return DefWindowProcW(window, message, wParam, lParam);
}
} // namespace

WindowRef OpenHostWindow(const std::wstring& title) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kHostClass;
  RegisterClassW(&wc); // fails harmlessly once the class exists
  HWND window = CreateWindowExW(0, kHostClass, title.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 320, 200, nullptr, nullptr, wc.hInstance, nullptr);
  if (!window)
    return 0;
  // Shown and brought to the foreground so it starts active.
  ShowWindow(window, SW_SHOWNORMAL);
  SetForegroundWindow(window);
  SetActiveWindow(window);
  return reinterpret_cast<WindowRef>(window);
}

void CloseHostWindow(WindowRef window) {
  // Posted, and the default WM_CLOSE handling destroys the window on its own thread.
  PostMessageW(H(window), WM_CLOSE, 0, 0);
}

uint32_t WindowThread(WindowRef window) {
  // 0 for a null ref.
  return window ? GetWindowThreadProcessId(H(window), nullptr) : 0;
}

void QuitThreadLoop(uint32_t thread) {
  // WM_QUIT ends that thread's GetMessage loop.
  PostThreadMessageW(thread, WM_QUIT, 0, 0);
}

namespace {
// The system's tooltip class while the version-5 stand-in replaces it.
WNDCLASSEXW systemTooltips{};

// Lists the messages whose lParam points to a TTTOOLINFOW, the only ones whose cbSize is checked.
bool TakesToolInfo(UINT message) {
  switch (message) {
  case TTM_ADDTOOLW:
  case TTM_DELTOOLW:
  case TTM_NEWTOOLRECTW:
  case TTM_GETTOOLINFOW:
  case TTM_SETTOOLINFOW:
  case TTM_GETTEXTW:
  case TTM_UPDATETIPTEXTW:
  case TTM_ENUMTOOLSW:
  case TTM_GETCURRENTTOOLW:
    return true;
  default:
    return false;
  }
}

LRESULT CALLBACK Version5TooltipProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Version 5 refuses a TTTOOLINFOW larger than it knows (the version-6
  // lpReserved member included).
  if (TakesToolInfo(message) && lParam &&
      reinterpret_cast<const TTTOOLINFOW*>(lParam)->cbSize > TTTOOLINFOW_V2_SIZE)
    return 0;
  // Every other message, and tool-info messages that pass the check, go to the saved system
  // procedure.
  return CallWindowProcW(systemTooltips.lpfnWndProc, window, message, wParam, lParam);
}
} // namespace

Version5Tooltips::Version5Tooltips() {
  // Loads the common control classes so the tooltip class is registered before it is looked up.
  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES};
  InitCommonControlsEx(&classes);
  WNDCLASSEXW system{};
  system.cbSize = sizeof system;
  // Registered globally by the common controls: found without an instance
  // under Wine, through the library's own instance elsewhere.
  if (!GetClassInfoExW(nullptr, TOOLTIPS_CLASSW, &system) &&
      !GetClassInfoExW(GetModuleHandleW(L"comctl32.dll"), TOOLTIPS_CLASSW, &system))
    return;
  // If the system class cannot be removed, it stays in place and no replacement is registered.
  if (!UnregisterClassW(TOOLTIPS_CLASSW, system.hInstance))
    return;
  systemTooltips = system;
  WNDCLASSEXW standIn = system;
  // Global so windows created by any module, the common controls included, find the replacement
  // under the same name.
  standIn.style |= CS_GLOBALCLASS;
  standIn.lpfnWndProc = Version5TooltipProc;
  standIn.hInstance = GetModuleHandleW(nullptr);
  standIn.lpszClassName = TOOLTIPS_CLASSW;
  installed_ = RegisterClassExW(&standIn) != 0;
  // If the replacement cannot be registered, the system class is put back, with its name set again
  // from the constant.
  if (!installed_) {
    system.lpszClassName = TOOLTIPS_CLASSW;
    RegisterClassExW(&system);
  }
}

Version5Tooltips::~Version5Tooltips() {
  if (!installed_)
    return;
  // The replacement is removed first, so the name is free when the saved system class is
  // registered again.
  UnregisterClassW(TOOLTIPS_CLASSW, GetModuleHandleW(nullptr));
  WNDCLASSEXW system = systemTooltips;
  system.lpszClassName = TOOLTIPS_CLASSW;
  RegisterClassExW(&system);
}

} // namespace platform
