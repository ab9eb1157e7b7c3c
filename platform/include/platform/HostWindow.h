#pragma once
// Windows of the IDE and of outside tools, as the target driver and the
// headless IDE host see them.
//
// A window handle is an HWND on Windows. Elsewhere no windows exist: the
// handle the IDE host binds is a HostMessageSink (include/AgdiHost.h), and
// outside tools are never found.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

using WindowHandle = void*;

// --- The driver's side ---------------------------------------------------------
// Synchronous: returns once the window's owner has handled the message.
intptr_t SendToWindow(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Queued; a null window posts to the calling thread's queue on Windows, and
// goes nowhere elsewhere. False when it could not be queued.
bool PostToWindow(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The top-level window with this exact title, any class; null when none.
WindowHandle FindTopLevelWindow(const std::string& title);
bool WindowExists(WindowHandle window);
bool WindowVisible(WindowHandle window);
// WM_COPYDATA with no sender window, sent synchronously.
void SendCopyData(WindowHandle window, uint32_t tag, const void* bytes, uint32_t byteCount);

// --- The host's side -------------------------------------------------------------
// A window owned by the host, whose messages reach a handler on a thread of
// its own: on Windows a real top-level (hidden) window with a message loop,
// so a synchronous message from any thread is served while another thread
// of the host is blocked in a driver call; elsewhere a HostMessageSink whose
// sends run the handler under a lock and whose posts are queued for that
// thread.
class HostWindow {
public:
  using Handler = std::function<intptr_t(uint32_t message, uintptr_t wParam, intptr_t lParam)>;
  static std::unique_ptr<HostWindow> Create(const std::string& title, Handler handler);
  virtual ~HostWindow() = default;
  // What the driver is given (AG_Init 0x030A).
  virtual WindowHandle Handle() const = 0;
  // Waits until every message posted so far has been handled.
  virtual void Flush() = 0;
};

} // namespace platform
