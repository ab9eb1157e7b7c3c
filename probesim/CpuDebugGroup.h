#pragma once
// Group 0xF5 with the 8051 core behind it: the simulated chip runs, stops,
// steps and hits breakpoints in the code memory downloaded into it.
#include "DebugGroup.h"
#include "mcs51/DebugTarget.h"

namespace probesim {

class CpuDebugGroup : public DebugGroup {
public:
  // cpuHz: machine clock to model while running (12 clocks a machine
  // cycle); 0 runs as fast as possible.
  // serial: receives what the program sends through SBUF (null: dropped).
  explicit CpuDebugGroup(double cpuHz = 0, mcs51::SerialSink* serial = nullptr);
  void Execute(DebugAccess& access, const Command& command, const std::vector<uint8_t>& written,
               Reply& reply) override;
  void OnLeave(DebugAccess& access) override;
  void ResetAndRun(DebugAccess& access) override;
  void Hold(DebugAccess& access) override;
  void Exclusive(const std::function<void()>& fn) override;

private:
  void Attach(DebugAccess& access);
  void Enter(DebugAccess& access);
  bool RamStream(DebugAccess& access, const Command& c, const std::vector<uint8_t>& written,
                 Reply& reply);

  mcs51::DebugTarget target_;
};

} // namespace probesim
