#pragma once
// The probe's side of the packet protocol: one report in, the reports to send
// back out. Checks every packet the host sends, keeps the transfer state
// (modes, begin/stream/end of the area transfers, outstanding write data),
// runs the commands on the chip and applies the faults a test asked for.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Chip.h"
#include "Commands.h"
#include "DebugGroup.h"
#include "Packet.h"

namespace probesim {

enum class SoftResetMode {
  Answer,     // answers; the firmware stays
  Bootkick,   // no answer; the probe comes back running its boot loader
  ProductId1, // no answer; the probe comes back as product ID 1
};

struct ProbeSettings {
  uint16_t waitTimeMs = 2000;
  std::string version; // firmware version text
  std::string bootVersion = "Bootkick.03.00.00";
  bool bootLoaderRunning = false; // start in the boot loader
  uint16_t supplyMillivolts[2] = {3300, 5000};
  uint8_t supply = 0; // 0 = 3.3 V, 1 = 5 V
  uint8_t clock = 0;  // 0 = full speed, 1 = low speed
  SoftResetMode softReset = SoftResetMode::Bootkick;
};

enum class FaultKind { Timeout, Slow, ReportId, WrongEcho, Unplug };

// Fires once, on the n-th command packet since start (counting from 1) or on
// the first command with this group and code.
struct FaultTrigger {
  FaultKind kind = FaultKind::Timeout;
  uint32_t request = 0;
  int group = -1;
  int code = -1;
  bool fired = false;
};

struct Outcome {
  std::vector<Report> send;
  int delayMs = 0; // hold the answer; dropped when the host resets meanwhile
  enum class After { None, Disconnect, BecomeProductId1 } after = After::None;
};

class Handler {
public:
  Handler(Chip& chip, const ProbeSettings& settings, std::vector<FaultTrigger> faults = {},
          std::unique_ptr<DebugGroup> debug = MakeDebugGroup());

  Outcome OnReport(const uint8_t* data, size_t length);
  // The host closed the connection (or the probe dropped it).
  void OnDisconnect();

  const std::vector<std::string>& Violations() const { return violations_; }
  const ProbeSettings& Settings() const { return settings_; }
  ProbeMode Mode() const { return mode_; }
  uint32_t RequestCount() const { return requests_; }
  int slowDelayMs = 2500;

  // Called with every violation as it is recorded.
  std::function<void(const std::string&)> onViolation;
  // Saves the chip; called after a command changed it, before the answer.
  std::function<bool(std::string* error)> persist;

  // The 38-byte information block as the probe reports it now.
  std::vector<uint8_t> InfoBlock() const;

private:
  struct PendingWrite {
    Command command;
    CommandShape shape;
    std::vector<uint8_t> data;
    std::optional<FaultKind> fault;
    uint32_t received = 0;
    bool discard = false; // refused at the command: counted, not kept
  };
  struct Transfer {
    Area area;
    bool debug;
    bool write;
    bool aborted = false; // the host reset the protocol meanwhile
    uint32_t lastAddress = 0, lastLength = 0;
  };

  void Violation(const std::string& text);
  Outcome OnCommand(const Report& r);
  Outcome OnWriteData(const Report& r);
  Outcome OnReset();
  void CheckHeader(const Report& r, const Command& c, const CommandShape& shape);
  std::optional<FaultKind> TakeFault(const Command& c);
  Outcome Finish(const Command& c, Reply& reply, std::optional<FaultKind> fault);
  void Execute(const Command& c, const CommandShape& shape, const std::vector<uint8_t>& written,
               Reply& reply, Outcome& outcome);
  void ExecuteProbe(const Command& c, Reply& reply, Outcome& outcome);
  void ExecuteProgram(const Command& c, Reply& reply);
  void ExecuteArea(const Command& c, const AreaOp& op, const std::vector<uint8_t>& written,
                   Reply& reply);
  void LeaveModes();
  uint32_t StreamLimit(const Command& c, bool debugOwn) const;
  DebugAccess Access();

  Chip& chip_;
  ProbeSettings settings_;
  std::vector<FaultTrigger> faults_;
  std::unique_ptr<DebugGroup> debug_;
  ProbeMode mode_ = ProbeMode::Idle;
  std::optional<PendingWrite> pending_;
  std::optional<Transfer> transfer_;
  uint32_t requests_ = 0;
  uint64_t savedGeneration_ = 0;
  std::vector<std::string> violations_;
};

} // namespace probesim
