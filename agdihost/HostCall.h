#pragma once
// What the parts of Host share: the call lock's scope.
#include <mutex>
#include <thread>

#include "agdihost/Host.h"

namespace agdihost {

// Holds the call lock for one driver call (or a few that belong together);
// on release, carries out the breakpoint changes queued meanwhile.
class Host::CallScope {
public:
  explicit CallScope(Host& host) : host_(host), lock_(host.callLock_) {
    host_.owner_ = std::this_thread::get_id();
  }
  ~CallScope() {
    host_.owner_ = std::thread::id();
    lock_.unlock();
    host_.DrainPending();
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

private:
  Host& host_;
  std::unique_lock<std::mutex> lock_;
};

} // namespace agdihost
