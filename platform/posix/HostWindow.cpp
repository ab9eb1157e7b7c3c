#include "platform/HostWindow.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "AgdiHost.h"

namespace platform {

intptr_t SendHostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* sink = static_cast<HostMessageSink*>(window);
  if (!sink || !sink->send)
    return 0;
  return sink->send(sink, message, wParam, lParam);
}

void PostHostMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* sink = static_cast<HostMessageSink*>(window);
  if (sink && sink->post)
    sink->post(sink, message, wParam, lParam);
}

// The outside tools exist for Windows only.
bool ShellOpen(const std::string&) {
  return false;
}
WindowHandle FindTopLevelWindow(const std::string&) {
  return nullptr;
}
bool WindowExists(WindowHandle) {
  return false;
}
bool WindowVisible(WindowHandle) {
  return false;
}
intptr_t SendCopyData(WindowHandle, uintptr_t, const void*, uint32_t) {
  return 0;
}

struct HostWindow::Impl {
  // First member: the handle a host binds points here.
  HostMessageSink sink;
  Handler handler;

  struct Message {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    bool sync;
    bool done = false;
    intptr_t result = 0;
    bool flush = false;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Message*> queue;
  bool quit = false;
  std::thread thread;

  void Enqueue(Message* m) {
    std::unique_lock<std::mutex> lock(mutex);
    queue.push_back(m);
    changed.notify_all();
    if (m->sync)
      changed.wait(lock, [m] { return m->done; });
  }

  void Loop() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return quit || !queue.empty(); });
      if (queue.empty())
        return;
      Message* m = queue.front();
      queue.pop_front();
      lock.unlock();
      intptr_t result = 0;
      if (!m->flush && m->message >= 0x0400)
        result = handler(m->message, m->wParam, m->lParam);
      lock.lock();
      if (m->sync) {
        m->result = result;
        m->done = true;
        changed.notify_all();
      } else {
        delete m;
      }
    }
  }

  static intptr_t Send(HostMessageSink* self, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto* impl = reinterpret_cast<Impl*>(self);
    Message m{message, wParam, lParam, true};
    impl->Enqueue(&m);
    return m.result;
  }
  static void Post(HostMessageSink* self, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    auto* impl = reinterpret_cast<Impl*>(self);
    impl->Enqueue(new Message{message, wParam, lParam, false});
  }
};

HostWindow::HostWindow(Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->sink.send = &Impl::Send;
  impl_->sink.post = &Impl::Post;
  impl_->handler = std::move(handler);
  impl_->thread = std::thread([impl = impl_.get()] { impl->Loop(); });
}

HostWindow::~HostWindow() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->quit = true;
    impl_->changed.notify_all();
  }
  impl_->thread.join();
  for (Impl::Message* m : impl_->queue)
    if (!m->sync)
      delete m;
}

WindowHandle HostWindow::Handle() const {
  return &impl_->sink;
}

void HostWindow::Flush() {
  Impl::Message m{0, 0, 0, true};
  m.flush = true;
  impl_->Enqueue(&m);
}

} // namespace platform
