// uvhost: the IDE's part in a terminal. Loads the target driver Vantor8051,
// binds what the IDE binds and drives download and debug sessions from
// commands.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "Interpreter.h"
#include "Location.h"
#include "Output.h"
#include "agdihost/DriverModule.h"
#include "agdihost/Host.h"
#include "agdihost/MemoryMap.h"
#include "platform/Environment.h"
#include "platform/FilePath.h"

namespace {

// Besides bad options and a driver or program that cannot be loaded, kExitUsage is also returned
// when a script file cannot be opened.
constexpr int kExitOk = 0;
constexpr int kExitCommandFailed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    R"(uvhost: runs the Vantor8051 target driver as the IDE does, for download and
debug sessions from a terminal or a script.

usage: uvhost [options] [command ...]

Options:
  --mcu NAME          the selected MCU, e.g. KYRAM1 (needed to start)
  --device TEXT       the device text the driver checks (default "Kyra 8051 series")
  --driver PATH       the driver module (default: Vantor8051 next to uvhost)
  --load FILE[@ADDR]  the program: Intel HEX (.hex, .ihx) or a raw binary at ADDR;
                      the SDCC map file FILE.map beside it gives the symbols,
                      FILE.cdb (sdcc --debug) the C functions and source lines
  --map FILE          symbols from this SDCC map file instead
  -s FILE             run the commands of FILE after those of the command line
                      ("-" for standard input)
  --json              print one JSON object per line: a result for each command
                      ({"command":..,"ok":..}) and an event for each text or
                      notice of the driver ({"event":..})
  --stop-after MS     send the stop request MS ms into every go and step
                      that has no "for MS" of its own
  --keep-going        go on after a failed command (the exit status stays 1)
  --no-progress       no progress bar (it is drawn on standard error only when
                      that is a terminal)
  -h, --help          this text

Each command-line argument is one command (quote commands with blanks); with
no command and no -s, commands are read from standard input. A connection
still open at the end is ended.

Exit status: 0 every command succeeded, 1 a command failed, 2 bad usage or
the driver or program could not be loaded.

)";

const char kExamples[] = R"(
Examples:
  uvhost --mcu KYRAM1 --load app.ihx start download end
  uvhost --mcu KYRAM1 --load app.ihx start-debug "break main" go regs "print x:counter 2" "step 3" end
  uvhost.exe --mcu KYRAM1 --json -s session.txt
)";

// The parsed command line. device defaults to the text the driver checks, and an empty driver is
// replaced by DriverModule::DefaultPath() in main. stopAfterMs 0 means no automatic stop.
struct Arguments {
  std::string mcu, device = "Kyra 8051 series", driver, load, map;
  std::vector<std::string> scripts;
  std::vector<std::string> commands;
  bool json = false, keepGoing = false, progress = true, help = false;
  uint32_t stopAfterMs = 0;
};

// Walks argv once, in order. The first error sets *error and returns false. Any argument that is
// not an option becomes a command, so commands keep their command-line order.
bool Parse(int argc, char** argv, Arguments* out, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument as the option's value and skips over it. "--mcu" as the last
    // argument yields "--mcu needs a value".
    auto value = [&](std::string* into) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *into = argv[++i];
      return true;
    };
    // --help does not stop parsing, so a later bad option still fails with status 2.
    if (arg == "-h" || arg == "--help") {
      out->help = true;
    } else if (arg == "--mcu") {
      if (!value(&out->mcu))
        return false;
    } else if (arg == "--device") {
      if (!value(&out->device))
        return false;
    } else if (arg == "--driver") {
      if (!value(&out->driver))
        return false;
    } else if (arg == "--load") {
      if (!value(&out->load))
        return false;
    } else if (arg == "--map") {
      if (!value(&out->map))
        return false;
    } else if (arg == "-s" || arg == "--script") {
      std::string file;
      if (!value(&file))
        return false;
      out->scripts.push_back(file);
    } else if (arg == "--json") {
      out->json = true;
    } else if (arg == "--keep-going") {
      out->keepGoing = true;
    } else if (arg == "--no-progress") {
      out->progress = false;
    } else if (arg == "--stop-after") {
      std::string text;
      if (!value(&text))
        return false;
      auto ms = uvhost::ParseNumber(text);
      if (!ms) {
        *error = "--stop-after needs milliseconds";
        return false;
      }
      out->stopAfterMs = *ms;
    } else if (arg.size() > 1 && arg[0] == '-' && arg.find(' ') == std::string::npos) {
      *error = "unknown option " + arg;
      return false;
    } else {
      out->commands.push_back(arg);
    }
  }
  return true;
}

} // namespace

// Runs in this order: parse the arguments, print help, load the driver, bind the host, load the
// program, run the commands, then end any open connection.
int main(int argc, char** argv) {
  Arguments args;
  std::string error;
  if (!Parse(argc, argv, &args, &error)) {
    std::fprintf(stderr, "uvhost: %s (uvhost --help)\n", error.c_str());
    return kExitUsage;
  }
  // Help is printed before the driver is loaded, so it works without one; the test
  // HelpDocumentsTheCommands runs with no driver.
  if (args.help) {
    std::fputs(kUsage, stdout);
    std::fputs(uvhost::CommandHelp().c_str(), stdout);
    std::fputs(kExamples, stdout);
    return kExitOk;
  }

  agdihost::DriverModule driver;
  std::string driverPath =
      args.driver.empty() ? agdihost::DriverModule::DefaultPath() : args.driver;
  if (!driver.Load(driverPath, &error)) {
    std::fprintf(stderr, "uvhost: %s\n", error.c_str());
    return kExitUsage;
  }

  uvhost::Output output(stdout, args.json);
  // The progress bar is drawn only when progress is wanted and standard error is a terminal.
  output.EnableProgress(args.progress && platform::StderrIsTerminal());
  int status = kExitOk;
  {
    agdihost::Settings settings;
    settings.mcu = args.mcu;
    settings.deviceText = args.device;
    settings.windowTitle = "uvhost";
    // The memories the IDE declares for this MCU once debugging starts: the
    // code banks, which breakpoints need, and the data spaces, whose blocks
    // hold the driver's write-through cache.
    settings.memory = agdihost::McuMemoryMap(driverPath, args.mcu);
    uvhost::PrintingObserver observer(output);
    agdihost::Host host(driver.Exports(), observer, settings);
    // A bind that fails exits with 2 before any command runs.
    if (!host.Bind(&error)) {
      std::fprintf(stderr, "uvhost: %s\n", error.c_str());
      return kExitUsage;
    }
    uvhost::Interpreter interpreter(host, output, args.stopAfterMs);
    // Nothing is printed here when the load fails. The tests expect a "load: error: ..." line in
    // the output for that case.
    if (!args.load.empty() && !interpreter.Load(args.load, args.map))
      return kExitUsage;

    std::vector<std::string> lines = args.commands;
    // Standard input is read only when neither a command-line command nor -s was given.
    bool useStdin = lines.empty() && args.scripts.empty();
    bool failed = false;
    // After a failure, later lines are skipped unless --keep-going is set. Failures only set the
    // flag; the status is chosen after all input.
    auto run = [&](const std::string& line) {
      if (failed && !args.keepGoing)
        return;
      if (!interpreter.Execute(line))
        failed = true;
    };
    for (const std::string& line : lines)
      run(line);
    if (useStdin)
      args.scripts.push_back("-");
    for (const std::string& script : args.scripts) {
      if (failed && !args.keepGoing)
        break;
      if (script == "-") {
        // Failure is tested before getline, so no further input line is consumed once a failure
        // stops the run.
        for (std::string line; !(failed && !args.keepGoing) && std::getline(std::cin, line);)
          run(line);
        continue;
      }
      std::ifstream in(platform::PathFromAnsi(script));
      if (!in) {
        std::fprintf(stderr, "uvhost: cannot read the script %s\n", script.c_str());
        // An unreadable script sets status 2 and skips the remaining scripts. The commands already
        // run keep their effects.
        status = kExitUsage;
        break;
      }
      for (std::string line; !(failed && !args.keepGoing) && std::getline(in, line);)
        run(line);
    }
    // The final "end" runs even after a failure without --keep-going. Its result is ignored and
    // does not change the status.
    if (host.Started())
      interpreter.Execute("end");
    // A status of 2 from an unreadable script is kept rather than lowered to 1.
    if (failed && status == kExitOk)
      status = kExitCommandFailed;
  }
  return status;
}
