// probexsim: the virtual Probex. See UsageText() in Options.cpp.
#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Chip.h"
#include "CpuDebugGroup.h"
#include "mcs51/FileSerialSink.h"
#include "Exec.h"
#include "Handler.h"
#include "LLDevice.h"
#include "McuFile.h"
#include "Options.h"
#include "Server.h"
#include "Trace.h"
#include "platform/EndpointServer.h"

using namespace probesim;

namespace {

extern "C" void OnSignal(int) {
  Server::RequestStop();
}

// Standard input as a control channel: "quit" or its end stops the program.
void WatchStdin() {
  std::thread([] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.rfind("quit", 0) == 0)
        break;
    }
    Server::RequestStop();
  }).detach();
}

// Says why the program stops and gives back its exit status.
int Fail(int status, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::fputs("probexsim: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputc('\n', stderr);
  va_end(args);
  return status;
}

// Everything one run serves: the chip, the probe in front of it, the trace.
struct VirtualProbe {
  std::string model;
  std::unique_ptr<Chip> chip;
  std::unique_ptr<mcs51::FileSerialSink> serial;
  std::unique_ptr<Handler> handler;
  Trace trace;
};

// The firmware the probe reports: what the options say, else what fits the model.
ProbeSettings ProbeFor(const SimOptions& options, const std::string& model, bool servedByV2) {
  ProbeSettings probe = options.probe;
  if (!options.versionGiven)
    // A V2 probe (generation 01) serves the models of the V2 folder, with the
    // simple download; a V3 probe the others, with the full download and the
    // stop-status query.
    probe.version = model + (servedByV2 ? ".01.02.01" : ".03.03.03.01");
  if (!options.softResetGiven) {
    auto dot = probe.version.find('.');
    bool v2 = dot != std::string::npos && probe.version.compare(dot + 1, 3, "01.") == 0;
    probe.softReset = v2 ? SoftResetMode::ProductId1 : SoftResetMode::Bootkick;
  }
  if (options.productId == 1)
    probe.bootLoaderRunning = true;
  return probe;
}

// The chip the options describe, with its saved memories; 0 or the exit status.
int BuildChip(const SimOptions& options, VirtualProbe& probe, bool* servedByV2) {
  ChipOptions chipOptions = options.chip;
  std::string error;
  if (!LoadMcu(options.mcu, chipOptions.mcu, &probe.model, &error, servedByV2))
    return Fail(1, "%s", error.c_str());
  // An MTP lock byte outside the code memory could never hold the lock.
  if (chipOptions.mcu.CodeType == MemMtp && chipOptions.lockByteAddress &&
      *chipOptions.lockByteAddress >= uint32_t(std::max(0, chipOptions.mcu.CodeSize)))
    return Fail(2, "--lock-byte 0x%X lies outside the %d bytes of code memory",
                *chipOptions.lockByteAddress, chipOptions.mcu.CodeSize);
  probe.chip = std::make_unique<Chip>(chipOptions);
  if (!options.stateFile.empty()) {
    if (!probe.chip->LoadFrom(options.stateFile, &error))
      return Fail(1, "%s: %s", options.stateFile.c_str(), error.c_str());
    if (chipOptions.startLocked)
      probe.chip->Lock();
  }
  return 0;
}

// Where the program's serial output goes in debug mode; 0 or the exit status.
int OpenUart(const std::string& name, VirtualProbe& probe) {
  std::FILE* uart = nullptr;
  if (name == "-") {
    uart = stdout;
  } else if (!name.empty()) {
    uart = std::fopen(name.c_str(), "wb");
    if (!uart)
      return Fail(1, "cannot create %s", name.c_str());
  }
  if (uart)
    probe.serial = std::make_unique<mcs51::FileSerialSink>(uart);
  return 0;
}

// Builds the probe the options describe; 0 or the exit status.
int BuildProbe(const SimOptions& options, VirtualProbe& probe) {
  bool servedByV2 = false;
  if (int status = BuildChip(options, probe, &servedByV2))
    return status;
  if (int status = OpenUart(options.uartFile, probe))
    return status;
  Chip& chip = *probe.chip;
  probe.handler = std::make_unique<Handler>(
      chip, ProbeFor(options, probe.model, servedByV2), options.faults,
      std::make_unique<CpuDebugGroup>(double(options.cpuHz), probe.serial.get()));
  Handler& handler = *probe.handler;
  handler.slowDelayMs = options.slowDelayMs;
  std::string error;
  if (!options.traceFile.empty() && !probe.trace.Open(options.traceFile, &error))
    return Fail(1, "%s", error.c_str());
  handler.onViolation = [&trace = probe.trace](const std::string& text) {
    std::fprintf(stderr, "probexsim: protocol violation: %s\n", text.c_str());
    std::fflush(stderr);
    trace.Note("violation: " + text);
  };
  if (!options.stateFile.empty()) {
    handler.persist = [&chip, file = options.stateFile](std::string* err) {
      if (chip.SaveTo(file, err))
        return true;
      Fail(0, "cannot save the chip: %s", err->c_str());
      return false;
    };
    // A new state file exists from the start, so the chip outlives this run
    // even when the host changes nothing.
    if (!chip.SaveTo(options.stateFile, &error))
      return Fail(1, "cannot save the chip: %s", error.c_str());
  }
  return 0;
}

// Where the probe answers: as product ID 2 and, after a soft reset that asks
// for it, as product ID 1.
ServerConfig ServerConfigFor(const SimOptions& options) {
  ServerConfig config;
  bool defaulted = options.endpoint.empty();
  config.endpoint =
      defaulted ? platform::DefaultEndpointPath(kProbexVendorId, options.productId, options.tag)
                : options.endpoint;
  if (options.productId == 1) {
    config.productId1Endpoint = config.endpoint;
  } else if (defaulted) {
    config.productId1Endpoint =
        platform::DefaultEndpointPath(kProbexVendorId, kProbexBootProductId, options.tag);
  } else {
    std::string p = options.endpoint;
    auto at = p.find("pid_0002");
    config.productId1Endpoint =
        at != std::string::npos ? p.replace(at, 8, "pid_0001") : p + "-pid_0001";
  }
  config.usbTiming = options.usbTiming;
  config.quitFile = options.quitFile;
  config.exitAfterIdle = options.exitAfterIdle;
  return config;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "exec")
    return probesim::exec::ExecMain({args.begin() + 1, args.end()});
  SimOptions options;
  std::string error;
  if (!ParseOptions(args, options, &error))
    return Fail(2, "%s", error.c_str());
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    std::printf("\nBatch mode:\n  %s\n", probesim::exec::ExecUsage());
    return 0;
  }

  VirtualProbe probe;
  if (int status = BuildProbe(options, probe))
    return status;

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  if (options.stdinControl)
    WatchStdin();

  const Chip& chip = *probe.chip;
  std::printf("probexsim: %s, code %d bytes (%s), %s\n", probe.model.c_str(), chip.Mcu().CodeSize,
              chip.IsMtp(Area::Code) ? "MTP" : "Flash", chip.Locked() ? "locked" : "unlocked");
  std::fflush(stdout);
  Server server(*probe.handler, probe.trace, ServerConfigFor(options));
  if (!server.Run(&error))
    return Fail(1, "%s", error.c_str());
  size_t violations = probe.handler->Violations().size();
  std::printf("probexsim: ended after %u requests, %zu protocol violations\n",
              probe.handler->RequestCount(), violations);
  std::fflush(stdout);
  return options.strict && violations ? 3 : 0;
}
