/*
 * Stands in for a host window without a desktop. The handle is a HostMessageSink: its send runs
 * the handler at once on the caller's thread, and its post queues the message for a worker thread.
 * A per-window lock lets only one message, sent or posted, reach the handler at a time. Flush
 * waits until the queue is empty and nothing posted is still being handled. Lookups of outside
 * windows find none.
 */
#include "platform/HostWindow.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "AgdiHost.h"

namespace platform {

intptr_t SendToWindow(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* sink = static_cast<HostMessageSink*>(window);
  if (!sink || !sink->send)
    return 0;
  return sink->send(sink, message, wParam, lParam);
}

bool PostToWindow(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* sink = static_cast<HostMessageSink*>(window);
  if (!sink || !sink->post)
    return false;
  sink->post(sink, message, wParam, lParam);
  return true;
}

// No outside tools' windows here.
WindowHandle FindTopLevelWindow(const std::string&) {
  return nullptr;
}
bool WindowExists(WindowHandle) {
  return false;
}
bool WindowVisible(WindowHandle) {
  return false;
}
void SendCopyData(WindowHandle, uint32_t, const void*, uint32_t) {}

namespace {

struct Posted {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

struct SinkWindow;
// Standard layout with the sink first, so the handle the driver holds leads
// back to its window.
struct SinkHandle {
  HostMessageSink sink;
  SinkWindow* owner;
};

struct SinkWindow {
  SinkHandle handle;
  HostWindow::Handler handler;
  std::mutex handlerLock; // one message at a time, as a window thread serves them
  std::mutex queueLock;
  std::condition_variable changed;
  std::deque<Posted> queue;
  bool busy = false;
  bool stopping = false;
  std::thread thread;
};

intptr_t SinkSend(HostMessageSink* sink, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  SinkWindow* self = reinterpret_cast<SinkHandle*>(sink)->owner;
  std::lock_guard<std::mutex> lock(self->handlerLock);
  return self->handler(message, wParam, lParam);
}

void SinkPost(HostMessageSink* sink, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  SinkWindow* self = reinterpret_cast<SinkHandle*>(sink)->owner;
  std::lock_guard<std::mutex> lock(self->queueLock);
  self->queue.push_back({message, wParam, lParam});
  self->changed.notify_all();
}

class PosixHostWindow final : public HostWindow {
public:
  explicit PosixHostWindow(Handler handler) {
    window_.handle.sink.send = SinkSend;
    window_.handle.sink.post = SinkPost;
    window_.handle.owner = &window_;
    window_.handler = std::move(handler);
    // The thread starts last, after the handler and sink are in place, since Serve may read them
    // at once.
    window_.thread = std::thread([this] { Serve(); });
  }
  // Setting stopping drops no queued messages: Serve keeps handling until the queue is empty and
  // only then returns, so join waits for them.
  ~PosixHostWindow() override {
    {
      std::lock_guard<std::mutex> lock(window_.queueLock);
      window_.stopping = true;
      window_.changed.notify_all();
    }
    window_.thread.join();
  }
  WindowHandle Handle() const override {
    return const_cast<HostMessageSink*>(&window_.handle.sink);
  }
  void Flush() override {
    std::unique_lock<std::mutex> lock(window_.queueLock);
    window_.changed.wait(lock, [this] { return window_.queue.empty() && !window_.busy; });
  }

private:
  void Serve() {
    std::unique_lock<std::mutex> lock(window_.queueLock);
    for (;;) {
      window_.changed.wait(lock, [this] { return window_.stopping || !window_.queue.empty(); });
      // The queue is empty here only when stopping is set, because otherwise the wait returns only
      // for a queued message.
      if (window_.queue.empty())
        return;
      Posted next = window_.queue.front();
      window_.queue.pop_front();
      window_.busy = true;
      // queueLock is released while the handler runs so the handler or other threads can post
      // without blocking; busy keeps Flush waiting meanwhile.
      lock.unlock();
      {
        std::lock_guard<std::mutex> handling(window_.handlerLock);
        window_.handler(next.message, next.wParam, next.lParam);
      }
      lock.lock();
      window_.busy = false;
      window_.changed.notify_all();
    }
  }

  SinkWindow window_;
};

} // namespace

// The title is not used; there is nothing to show it on.
std::unique_ptr<HostWindow> HostWindow::Create(const std::string&, Handler handler) {
  return std::make_unique<PosixHostWindow>(std::move(handler));
}

} // namespace platform
