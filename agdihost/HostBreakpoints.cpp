// The breakpoint list: changes at once when the call lock is free, else
// queued for the thread that holds it (see Host.h).
#include "HostCall.h"
#include "agdihost/Host.h"

namespace agdihost {

// --- Breakpoints ---------------------------------------------------------------------------

Status Host::Change(std::function<Status()> change) {
  // A thread already inside a call scope cannot take the lock again, so its change is queued. For
  // any other thread, try_to_lock either runs the change now or queues it when another thread
  // holds the lock.
  if (owner_.load() != std::this_thread::get_id()) {
    std::unique_lock<std::mutex> lock(callLock_, std::try_to_lock);
    if (lock.owns_lock()) {
      // owner_ is set the same way CallScope sets it, so a Change or DrainPending reached while
      // change runs does not try the lock again.
      owner_ = std::this_thread::get_id();
      Status status = change();
      owner_ = std::thread::id();
      lock.unlock();
      DrainPending();
      return status;
    }
  }
  {
    std::lock_guard<std::mutex> lock(pendingLock_);
    pending_.push_back([change] { change(); });
  }
  // A queued change reports Deferred and its own status is dropped. SetBreakpoint's real result
  // still reaches the observer through BreakpointApplied.
  DrainPending();
  return Status::Deferred;
}

void Host::DrainPending() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(pendingLock_);
      if (pending_.empty())
        return;
    }
    if (owner_.load() == std::this_thread::get_id())
      return; // this thread holds the lock: its release drains
    std::unique_lock<std::mutex> call(callLock_, std::try_to_lock);
    if (!call.owns_lock())
      return; // the holder drains when it lets go
    owner_ = std::this_thread::get_id();
    // The queue is swapped out under pendingLock_, so changes queued while these run wait for the
    // next pass of the loop.
    std::vector<std::function<void()>> work;
    {
      std::lock_guard<std::mutex> lock(pendingLock_);
      work.swap(pending_);
    }
    for (auto& change : work)
      change();
    owner_ = std::thread::id();
  }
}

Status Host::SetBreakpoint(uint32_t address, uint32_t count, const std::string& command, int* id) {
  // The id is taken at once, before the change runs, so the caller learns it even when the change
  // is deferred.
  int number = nextId_++;
  if (id)
    *id = number;
  return Change([this, address, count, command, number] {
    Breakpoint& bp =
        breakpoints_.Add(address, agdi::kBpTypeAddress, true, count ? count : 1, command, number);
    uint32_t at = address;
    void* answer = driver_.breakFunc(agdi::kBreakSet, 0, &at, bp.Record());
    bool lost = TakeLostNotice();
    Status status = lost ? Status::Lost : answer ? Status::Ok : Status::Refused;
    // A set that is refused or lost takes its record back out, so the list keeps only breakpoints
    // whose set came back Ok.
    if (status != Status::Ok)
      breakpoints_.Remove(number);
    observer_.BreakpointApplied(number, status == Status::Ok);
    return status;
  });
}

Status Host::RemoveBreakpoint(int id) {
  return Change([this, id] {
    Breakpoint* bp = breakpoints_.Find(id);
    if (!bp)
      return Status::Refused;
    uint32_t at = bp->address;
    // The driver is told first, because this call still passes it the record pointer; the record
    // is freed afterwards.
    driver_.breakFunc(agdi::kBreakKill, 0, &at, bp->Record());
    breakpoints_.Remove(id);
    return TakeLostNotice() ? Status::Lost : Status::Ok;
  });
}

Status Host::EnableBreakpoint(int id, bool enabled) {
  return Change([this, id, enabled] {
    Breakpoint* bp = breakpoints_.Find(id);
    if (!bp)
      return Status::Refused;
    breakpoints_.SetEnabled(*bp, enabled);
    uint32_t at = bp->address;
    driver_.breakFunc(agdi::kBreakChange, 0, &at, bp->Record());
    return TakeLostNotice() ? Status::Lost : Status::Ok;
  });
}

Status Host::RemoveAllBreakpoints() {
  return Change([this] {
    uint32_t none = 0;
    // One kill-all call to the driver, then the host records are dropped without a per-breakpoint
    // call.
    driver_.bpInfo(agdi::kBpInfoKillAll, &none); // every attribute cleared at once
    breakpoints_.Clear();
    return TakeLostNotice() ? Status::Lost : Status::Ok;
  });
}

Status Host::DisableAllBreakpoints() {
  return Change([this] {
    uint32_t none = 0;
    driver_.bpInfo(agdi::kBpInfoDisableAll, &none); // marks the enabled ones disabled
    for (Breakpoint* bp : breakpoints_.All())
      breakpoints_.SetEnabled(*bp, false);
    return TakeLostNotice() ? Status::Lost : Status::Ok;
  });
}

bool Host::HasBreakpoint(int id) {
  CallScope call(*this);
  return breakpoints_.Find(id) != nullptr;
}

std::vector<BreakpointInfo> Host::Breakpoints() {
  std::vector<BreakpointInfo> list;
  CallScope call(*this);
  for (Breakpoint* bp : breakpoints_.All())
    list.push_back({bp->id, bp->address, bp->count, bp->Remaining(), bp->command, bp->enabled});
  return list;
}

uint32_t Host::BreakpointState(uint32_t address) {
  // Before a start, no driver call is made and 0 is returned.
  if (!started_)
    return 0;
  CallScope call(*this);
  return driver_.bpInfo(agdi::kBpInfoState, &address);
}

void* Host::AddBreakpointRecord(uint32_t address, uint32_t type, bool enabled, uint32_t count,
                                const char* command) {
  CallScope call(*this);
  // Records added here share Host's id counter with SetBreakpoint, but they are not passed to
  // breakFunc.
  return breakpoints_.Add(address, type, enabled, count, command ? command : "", nextId_++)
      .Record();
}

void Host::ClearBreakpointRecords() {
  CallScope call(*this);
  breakpoints_.Clear();
}

} // namespace agdihost
