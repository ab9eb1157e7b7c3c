#pragma once
// What the host hears from the driver, handed to the front end. Called from
// whichever thread the driver used (its run thread, its stop thread) or from
// the host window's thread: an observer serialises what it shares.
#include <cstdint>
#include <string>
#include <string_view>

#include "AgdiHost.h"

namespace agdihost {

class Observer {
public:
  virtual ~Observer() = default;
  // Text the driver printed (window message 12, or 6 during a download).
  virtual void DriverText(std::string_view /*text*/, bool /*duringDownload*/) {}
  // The progress bar (callback 2).
  virtual void ProgressBegin(const std::string& /*label*/) {}
  virtual void ProgressSet(uint32_t /*percent*/) {}
  virtual void ProgressEnd() {}
  // The driver has released the probe (window message 5).
  virtual void ConnectionLost() {}
  // Serial-window data (window message 3).
  virtual void Serial(const agdi::SerialRecord& /*record*/) {}
  // A breakpoint's command text: from the driver (callback 4) or from the
  // host's own hit rules after a run.
  virtual void CommandText(const std::string& /*text*/, bool /*fromDriver*/) {}
  // The driver handed over its register view (callback 3).
  virtual void RegisterViewGiven() {}
  // A window message of another kind (wParam).
  virtual void OtherMessage(uintptr_t /*kind*/) {}
  // A breakpoint set has been carried out: at once, or after the call that
  // held the host when it was asked for (accepted false: the driver refused
  // it, or the connection was lost, and it is gone).
  virtual void BreakpointApplied(int /*id*/, bool /*accepted*/) {}
};

} // namespace agdihost
