// probexsim: the virtual Probex. See UsageText() in Options.cpp.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Chip.h"
#include "CpuDebugGroup.h"
#include "mcs51/FileSerialSink.h"
#ifdef PROBESIM_WITH_EXEC
#include "Exec.h"
#endif
#include "Handler.h"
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

std::string ProductId1Path(const std::string& endpoint, const std::string& tag, bool defaulted) {
  if (defaulted)
    return platform::DefaultEndpointPath(0x1D7F, 1, tag);
  std::string p = endpoint;
  auto at = p.find("pid_0002");
  if (at != std::string::npos)
    return p.replace(at, 8, "pid_0001");
  return p + "-pid_0001";
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
#ifdef PROBESIM_WITH_EXEC
  if (!args.empty() && args[0] == "exec")
    return probesim::exec::ExecMain({args.begin() + 1, args.end()});
#endif
  SimOptions options;
  std::string error;
  if (!ParseOptions(args, options, &error)) {
    std::fprintf(stderr, "probexsim: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
#ifdef PROBESIM_WITH_EXEC
    std::printf("\nBatch mode:\n  %s\n", probesim::exec::ExecUsage());
#endif
    return 0;
  }

  std::string model;
  bool servedByV2 = false;
  if (!LoadMcu(options.mcu, options.chip.mcu, &model, &error, &servedByV2)) {
    std::fprintf(stderr, "probexsim: %s\n", error.c_str());
    return 1;
  }
  // An MTP lock byte outside the code memory could never hold the lock.
  if (options.chip.mcu.CodeType == MemMtp && options.chip.lockByteAddress &&
      *options.chip.lockByteAddress >= uint32_t(std::max(0, options.chip.mcu.CodeSize))) {
    std::fprintf(stderr, "probexsim: --lock-byte 0x%X lies outside the %d bytes of code memory\n",
                 *options.chip.lockByteAddress, options.chip.mcu.CodeSize);
    return 2;
  }
  Chip chip(options.chip);
  if (!options.stateFile.empty()) {
    if (!chip.LoadFrom(options.stateFile, &error)) {
      std::fprintf(stderr, "probexsim: %s: %s\n", options.stateFile.c_str(), error.c_str());
      return 1;
    }
    if (options.chip.startLocked)
      chip.Lock();
  }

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

  std::FILE* uart = nullptr;
  if (options.uartFile == "-") {
    uart = stdout;
  } else if (!options.uartFile.empty()) {
    uart = std::fopen(options.uartFile.c_str(), "wb");
    if (!uart) {
      std::fprintf(stderr, "probexsim: cannot create %s\n", options.uartFile.c_str());
      return 1;
    }
  }
  std::unique_ptr<mcs51::FileSerialSink> serial;
  if (uart)
    serial = std::make_unique<mcs51::FileSerialSink>(uart);

  Handler handler(chip, probe, options.faults,
                  std::make_unique<CpuDebugGroup>(double(options.cpuHz), serial.get()));
  handler.slowDelayMs = options.slowDelayMs;
  Trace trace;
  if (!options.traceFile.empty() && !trace.Open(options.traceFile, &error)) {
    std::fprintf(stderr, "probexsim: %s\n", error.c_str());
    return 1;
  }
  handler.onViolation = [&](const std::string& text) {
    std::fprintf(stderr, "probexsim: protocol violation: %s\n", text.c_str());
    std::fflush(stderr);
    trace.Note("violation: " + text);
  };
  if (!options.stateFile.empty()) {
    handler.persist = [&](std::string* err) {
      if (chip.SaveTo(options.stateFile, err))
        return true;
      std::fprintf(stderr, "probexsim: cannot save the chip: %s\n", err->c_str());
      return false;
    };
    // A new state file exists from the start, so the chip outlives this run
    // even when the host changes nothing.
    if (!chip.SaveTo(options.stateFile, &error)) {
      std::fprintf(stderr, "probexsim: cannot save the chip: %s\n", error.c_str());
      return 1;
    }
  }

  ServerConfig config;
  bool defaulted = options.endpoint.empty();
  config.endpoint = defaulted
                        ? platform::DefaultEndpointPath(0x1D7F, options.productId, options.tag)
                        : options.endpoint;
  config.productId1Endpoint = options.productId == 1
                                  ? config.endpoint
                                  : ProductId1Path(options.endpoint, options.tag, defaulted);
  config.usbTiming = options.usbTiming;
  config.quitFile = options.quitFile;
  config.exitAfterIdle = options.exitAfterIdle;

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  if (options.stdinControl)
    WatchStdin();

  std::printf("probexsim: %s, code %d bytes (%s), %s\n", model.c_str(), chip.Mcu().CodeSize,
              chip.IsMtp(Area::Code) ? "MTP" : "Flash", chip.Locked() ? "locked" : "unlocked");
  std::fflush(stdout);
  Server server(handler, trace, config);
  if (!server.Run(&error)) {
    std::fprintf(stderr, "probexsim: %s\n", error.c_str());
    return 1;
  }
  size_t violations = handler.Violations().size();
  std::printf("probexsim: ended after %u requests, %zu protocol violations\n",
              handler.RequestCount(), violations);
  std::fflush(stdout);
  return options.strict && violations ? 3 : 0;
}
