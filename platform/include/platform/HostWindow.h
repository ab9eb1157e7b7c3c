#pragma once
// The IDE's window as the target driver reaches it, the windows of outside
// tools, and a host window for test hosts. On Windows a handle is a window
// handle; elsewhere the handle a host binds is a HostMessageSink (AgdiHost.h)
// and no outside tool windows exist.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

using WindowHandle = void*;

// Sends a message and returns once the window has handled it; 0 without a
// window.
intptr_t SendHostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Queues a message for the window's thread. On Windows a null window posts to
// the calling thread's queue, as the system does; elsewhere nothing happens
// without a window.
void PostHostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Starts a file with the shell's "open" verb, no parameters, no working
// folder, shown normally. False where there is no such shell.
bool ShellOpen(const std::string& path);
// The top-level window with this title (any class), or null.
WindowHandle FindTopLevelWindow(const std::string& title);
bool WindowExists(WindowHandle window);
bool WindowVisible(WindowHandle window);
// The copy-data message (no sender window) with tag, byte count and bytes,
// sent synchronously.
intptr_t SendCopyData(WindowHandle window, uintptr_t tag, const void* data, uint32_t size);

// A window for test hosts with its own thread: the handler runs there for
// every message at or above the user message base that is sent or posted to
// the window, so a synchronous message from any thread is served while
// another thread of the host is blocked.
class HostWindow {
public:
  using Handler = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;
  explicit HostWindow(Handler handler);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  WindowHandle Handle() const;
  // Returns once every message posted to the window before the call has been
  // handled.
  void Flush();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace platform
