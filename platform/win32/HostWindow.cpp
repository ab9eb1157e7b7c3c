#include "platform/HostWindow.h"

#include <windows.h>

#include <shellapi.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/Text.h"

namespace platform {

intptr_t SendHostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (!window)
    return 0;
  return SendMessageW(static_cast<HWND>(window), message, wParam, lParam);
}

void PostHostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  PostMessageW(static_cast<HWND>(window), message, wParam, lParam);
}

bool ShellOpen(const std::string& path) {
  auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", AnsiToWide(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

WindowHandle FindTopLevelWindow(const std::string& title) {
  return FindWindowW(nullptr, AnsiToWide(title).c_str());
}

bool WindowExists(WindowHandle window) {
  return window && IsWindow(static_cast<HWND>(window));
}

bool WindowVisible(WindowHandle window) {
  return window && IsWindowVisible(static_cast<HWND>(window));
}

intptr_t SendCopyData(WindowHandle window, uintptr_t tag, const void* data, uint32_t size) {
  COPYDATASTRUCT record{};
  record.dwData = tag;
  record.cbData = size;
  record.lpData = const_cast<void*>(data);
  return SendMessageW(static_cast<HWND>(window), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&record));
}

namespace {
const wchar_t kClassName[] = L"ProbexHostWindow";
UINT FlushMessage() {
  static UINT message = RegisterWindowMessageW(L"ProbexHostWindowFlush");
  return message;
}
} // namespace

struct HostWindow::Impl {
  Handler handler;
  HWND window = nullptr;
  HANDLE ready = nullptr;
  std::thread thread;

  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (impl && message == FlushMessage()) {
      SetEvent(reinterpret_cast<HANDLE>(lParam));
      return 0;
    }
    if (impl && message >= WM_USER)
      return impl->handler(message, wParam, lParam);
    if (message == WM_DESTROY) {
      PostQuitMessage(0);
      return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }

  void Loop() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    RegisterClassW(&wc); // an existing class of this name is the same one
    window = CreateWindowExW(0, kClassName, L"Probex host", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                             nullptr, wc.hInstance, nullptr);
    if (window)
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetEvent(ready);
    if (!window)
      return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
};

HostWindow::HostWindow(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  impl_->thread = std::thread([impl = impl_.get()] { impl->Loop(); });
  WaitForSingleObject(impl_->ready, INFINITE);
}

HostWindow::~HostWindow() {
  if (impl_->window)
    PostMessageW(impl_->window, WM_CLOSE, 0, 0);
  impl_->thread.join();
  CloseHandle(impl_->ready);
}

WindowHandle HostWindow::Handle() const {
  return impl_->window;
}

void HostWindow::Flush() {
  if (!impl_->window)
    return;
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (PostMessageW(impl_->window, FlushMessage(), 0, reinterpret_cast<LPARAM>(done)))
    WaitForSingleObject(done, INFINITE);
  CloseHandle(done);
}

} // namespace platform
