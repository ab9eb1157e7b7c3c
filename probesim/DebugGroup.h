#pragma once
// Group 0xF5, the debug commands that are not area transfers (the area
// commands 0x16-0x29 go through the handler's area machinery, like those of
// group 0xF4).
//
// DebugGroup answers what needs no CPU: entering debug mode, lock state,
// chip identifier and XDATA; the commands that run the program are refused.
// CpuDebugGroup (the one probexsim uses) puts the 8051 core behind the rest.
// Shape() describes every code, so the handler checks the packets before
// Execute sees them; streams arrive complete in `written`, and a read stream
// answers with exactly cmd.length bytes in reply.data. Debug mode ends
// through OnLeave.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Chip.h"
#include "Commands.h"
#include "Packet.h"

namespace probesim {

enum class ProbeMode { Idle, Programming, Debug };

struct DebugAccess {
  Chip& chip;
  ProbeMode& mode;
  std::function<void(const std::string&)> violation;
};

class DebugGroup {
public:
  virtual ~DebugGroup() = default;
  virtual CommandShape Shape(uint8_t code) const;
  virtual void Execute(DebugAccess& access, const Command& command,
                       const std::vector<uint8_t>& written, Reply& reply);
  // Debug mode ends: leave command, soft reset, reset-and-run, host gone.
  virtual void OnLeave(DebugAccess& access);
};

std::unique_ptr<DebugGroup> MakeDebugGroup();

} // namespace probesim
