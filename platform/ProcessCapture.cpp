#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/FilePath.h"
#include "platform/Process.h"

namespace platform {

RunResult RunAndCapture(const std::string& program, const std::vector<std::string>& args,
                        int timeoutMs, const std::string& workingDir) {
  // The child writes into a file of its own; a pipe would need a reader
  // thread per OS and could fill up while the child runs.
  static std::atomic<unsigned> counter{0};
  std::error_code error;
  auto file =
      std::filesystem::temp_directory_path(error) /
      ("probex-run-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
       "-" + std::to_string(counter++) + ".txt");
  const std::string path = AnsiFromPath(file);

  RunResult result;
  {
    ChildProcess child;
    ProcessOptions options;
    options.stdoutFile = path;
    options.stderrFile = "=stdout";
    options.workingDir = workingDir;
    if (child.Start(program, args, options)) {
      if (!child.Wait(timeoutMs)) {
        result.timedOut = true;
        child.Kill();
      }
      result.exitCode = child.ExitCode();
    }
  }
  {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    result.output = text.str();
  }
  std::filesystem::remove(file, error);
  return result;
}

} // namespace platform
