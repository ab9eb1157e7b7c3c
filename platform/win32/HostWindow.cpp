/*
 * Gives a host a window that runs on its own thread to receive messages. The constructor starts
 * the thread, which registers a uniquely named class and creates the window with the object as its
 * creation parameter. The thread then signals that it is ready and runs the message loop until
 * WM_CLOSE leads to WM_DESTROY and a quit. Proc passes only messages numbered WM_USER and above to
 * the handler, on the window thread. Flush sends a private message through the queue and waits for
 * it.
 */
#include "platform/HostWindow.h"

#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/Text.h"

namespace platform {

intptr_t SendToWindow(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // SendMessage from another thread blocks until the window thread handles the message, then
  // returns its answer.
  return SendMessageW(static_cast<HWND>(window), message, wParam, lParam);
}

bool PostToWindow(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return PostMessageW(static_cast<HWND>(window), message, wParam, lParam) != 0;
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

void SendCopyData(WindowHandle window, uint32_t tag, const void* bytes, uint32_t byteCount) {
  COPYDATASTRUCT data{};
  data.dwData = tag;
  data.cbData = byteCount;
  data.lpData = const_cast<void*>(bytes);
  // Sent, not posted, so the bytes only need to live until this call returns.
  SendMessageW(static_cast<HWND>(window), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

namespace {

// Asks the window thread to signal once everything posted before it is handled.
constexpr UINT kFlushMessage = WM_APP + 0x3F00;

class Win32HostWindow final : public HostWindow {
public:
  Win32HostWindow(const std::string& title, Handler handler) : handler_(std::move(handler)) {
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = std::thread([this, title, ready] { Run(title, ready); });
    // Handle() is set only after this returns; if creation failed it stays null and Create returns
    // nullptr.
    WaitForSingleObject(ready, INFINITE);
    CloseHandle(ready);
  }
  ~Win32HostWindow() override {
    if (window_)
      PostMessageW(window_, WM_CLOSE, 0, 0);
    if (thread_.joinable())
      thread_.join();
  }
  WindowHandle Handle() const override { return window_; }
  void Flush() override {
    if (!window_)
      return;
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The queue is handled in order, so once the event is set every message posted earlier has
    // been dispatched.
    if (PostMessageW(window_, kFlushMessage, 0, reinterpret_cast<LPARAM>(done)))
      WaitForSingleObject(done, INFINITE);
    CloseHandle(done);
  }

private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Win32HostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // WM_NCCREATE stores the object pointer; until then self is null and messages go to
    // DefWindowProc.
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == kFlushMessage) {
      SetEvent(reinterpret_cast<HANDLE>(lParam));
      return 0;
    } else if (message == WM_CLOSE) {
      DestroyWindow(window);
      return 0;
    } else if (message == WM_DESTROY) {
      PostQuitMessage(0);
      return 0;
    } else if (self && message >= WM_USER) {
      // Only the host's own message numbers; the system's are the window's.
      return self->handler_(message, wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  void Run(const std::string& title, HANDLE ready) {
    // Each window gets a fresh class name, so several windows can exist and each unregisters only
    // its own class.
    static std::atomic<int> serial{0};
    std::wstring className = L"ProbexHostWindow" + std::to_wstring(++serial);
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className.c_str();
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, className.c_str(), AnsiToWide(title).c_str(), WS_OVERLAPPEDWINDOW,
                              CW_USEDEFAULT, CW_USEDEFAULT, 320, 200, nullptr, nullptr,
                              wc.hInstance, this);
    SetEvent(ready);
    if (!window_)
      return;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    UnregisterClassW(className.c_str(), wc.hInstance);
  }

  Handler handler_;
  HWND window_ = nullptr;
  std::thread thread_;
};

} // namespace

std::unique_ptr<HostWindow> HostWindow::Create(const std::string& title, Handler handler) {
  auto window = std::make_unique<Win32HostWindow>(title, std::move(handler));
  if (!window->Handle())
    return nullptr;
  return window;
}

} // namespace platform
