#pragma once
// Runs the staged virtual probe (probexsim) for a test and points
// PROBEX_VIRTUAL at its endpoint, so staged modules find it like a real probe.
#include <cstdint>
#include <string>
#include <vector>

#include "LLDevice.h"
#include "platform/Process.h"

namespace testsupport {

class VirtualProbe {
public:
  struct Options {
    std::string mcu = "KYRAM1"; // a model staged under KYRA_ICE/
    std::string stateFile;      // empty: a fresh chip in a temporary file
    uint16_t productId = kProbexProductId;
    bool strict = true; // protocol violations make probexsim exit non-zero
    std::vector<std::string> extraArgs;
  };

  VirtualProbe();
  explicit VirtualProbe(const Options& options);
  ~VirtualProbe(); // stops the program and unsets PROBEX_VIRTUAL

  bool Started() const { return started_; }
  const std::string& EndpointPath() const { return endpoint_; }
  const std::string& StateFile() const { return stateFile_; }
  const std::string& LogFile() const { return logFile_; } // probexsim's stdout and stderr
  std::string Log() const;                                // its contents so far
  // Where the probe re-appears after a soft reset into product ID 1 (also
  // listed in PROBEX_VIRTUAL).
  const std::string& BootEndpointPath() const { return bootEndpoint_; }
  // Asks the program to end (through its quit file) and returns its exit
  // status: 0, 3 in strict mode when the host broke the protocol, -1 when it
  // had to be killed or never started. A second call returns the same.
  int Stop();

private:
  Options options_;
  platform::ChildProcess child_;
  std::string endpoint_;
  std::string stateFile_;
  std::string logFile_;
  std::string quitFile_;
  std::string bootEndpoint_;
  bool started_ = false;
  bool stopped_ = false;
  int exitCode_ = -1;
};

} // namespace testsupport
