#pragma once
// Starting and supervising child programs (tests start the virtual probe and
// the programmer this way; tools are launched through it too).
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct ProcessOptions {
  std::string stdoutFile; // empty: inherit
  std::string stderrFile; // empty: inherit; "=stdout" joins standard output
  std::string stdinFile;  // empty: inherit
  std::string workingDir; // empty: current
};

class ChildProcess {
public:
  ChildProcess();
  ~ChildProcess(); // kills a child that still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts program (a path) with the arguments, each passed as one argument.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const ProcessOptions& options = {});
  bool Running();
  // Waits up to timeoutMs (negative: forever); true when the child has ended.
  bool Wait(int timeoutMs);
  // Exit status once ended; -1 while running or when killed by a signal.
  int ExitCode() const;
  void Kill();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs a program to its end and captures standard output and error together.
struct RunResult {
  int exitCode = -1;
  std::string output;
  bool timedOut = false;
};
RunResult RunAndCapture(const std::string& program, const std::vector<std::string>& args,
                        int timeoutMs, const std::string& workingDir = {});

} // namespace platform
