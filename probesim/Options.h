#pragma once
// probexsim's command line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Chip.h"
#include "Handler.h"

namespace probesim {

struct SimOptions {
  std::string mcu;       // model name or path of a description file
  std::string stateFile; // empty: the chip lives only as long as the program
  std::string endpoint;  // empty: the default path for the product ID
  std::string tag;       // keeps default endpoint paths of parallel probes apart
  uint16_t productId = 2;
  bool strict = false;
  std::string traceFile; // "-" for standard output
  bool usbTiming = false;
  std::string quitFile;
  bool stdinControl = false;
  double exitAfterIdle = 0; // seconds, 0: never
  int slowDelayMs = 2500;
  bool slowDelayGiven = false;
  uint64_t cpuHz = 0;   // debug-mode CPU clock; 0: as fast as possible
  std::string uartFile; // debug-mode serial output; "-" for standard output
  bool help = false;

  ProbeSettings probe;
  bool versionGiven = false;
  bool softResetGiven = false;
  ChipOptions chip; // mcu filled in after loading the description
  std::vector<FaultTrigger> faults;
};

// Parses argv (without the program name). False with a message on a bad
// command line.
bool ParseOptions(const std::vector<std::string>& args, SimOptions& options, std::string* error);
std::string UsageText();

} // namespace probesim
