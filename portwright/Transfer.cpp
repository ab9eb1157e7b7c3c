/*
 * Runs a transfer on a worker thread while the calling thread polls the probe's background
 * progress every 20 ms and passes it to the progress dialog. It then reports the outcome with the
 * texts it is given.
 */
#include "Transfer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "Display.h"
#include "Loaders.h"
#include "MemoryAreas.h"
#include "Request.h"
#include "platform/ProgressDialog.h"

namespace portwright {

TransferOutcome RunTransferThread(const std::function<bool()>& transfer) {
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;
  bool result = false;
  std::thread thread;
  try {
    // Captures locals by reference; the join below keeps them alive until the thread ends.
    thread = std::thread([&] {
      // An empty function yields false, which gives a Failed outcome.
      bool ok = transfer && transfer();
      std::lock_guard<std::mutex> lock(mutex);
      result = ok;
      finished = true;
      ended.notify_one();
    });
  } catch (const std::system_error&) {
    return TransferOutcome::NoThread;
  }
  Request* poll = ProgressModule();
  std::unique_lock<std::mutex> lock(mutex);
  // Woken at once when the transfer ends, so the polling costs no time.
  while (!ended.wait_for(lock, std::chrono::milliseconds(20), [&] { return finished; })) {
    // Unlocked while polling, so the worker can record its result without waiting for the probe
    // query.
    lock.unlock();
    if (poll)
      platform::SetProgressPercent(poll->GetBGTaskProgress());
    lock.lock();
  }
  lock.unlock();
  thread.join();
  return result ? TransferOutcome::Done : TransferOutcome::Failed;
}

bool RunTransferWithProgress(Rom* area, const std::function<bool()>& transfer,
                             const TransferTexts& t) {
  Display& out = Display::Instance();
  platform::SetProgressStatus(t.status);
  if (Request* poll = ProgressModule())
    poll->ResetWRUnitSize(probe::kDefaultUnitSize);
  platform::SetProgressPercent(0);
  // A null area runs an empty function, so the outcome is Failed and ByteCount below is never
  // called through a null pointer.
  TransferOutcome outcome = RunTransferThread(area ? transfer : std::function<bool()>{});
  if (outcome == TransferOutcome::NoThread) {
    ShowError(t.threadFailed);
    return false;
  }
  platform::SetProgressPercent(100);
  if (outcome == TransferOutcome::Done) {
    // Prints the unwidened count: ranges 0x000..0x100 and 0x400..0x410 print 272.
    out.Print(t.doneFormat, area->ByteCount());
    if (t.doneLine)
      out.Print(t.doneLine);
    return true;
  }
  if (t.failedLine)
    out.Print(t.failedLine);
  if (t.checkLine)
    out.Print(t.checkLine);
  if (t.checkBox)
    ShowError(t.checkBox);
  return false;
}

} // namespace portwright
