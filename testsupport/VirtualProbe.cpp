/*
 * Starts probexsim as a child process, with its log, quit file and state file in a fresh temporary
 * folder. It then polls the log for the ready line before publishing the endpoint in
 * PROBEX_VIRTUAL. Stop reverses this: it clears the variable and writes the quit file. It then
 * waits for the exit code, killing the program if it does not end. started_ and stopped_ make the
 * shutdown run once.
 */
#include "VirtualProbe.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "LLDevice.h"
#include "StagePaths.h"
#include "platform/EndpointServer.h"
#include "platform/Environment.h"

namespace testsupport {

namespace {

// Unique within the machine for the life of a test: the time stamp keeps
// processes apart, the counter the probes of one process.
std::string NewTag() {
  static std::atomic<unsigned> counter{0};
  auto stamp = std::chrono::system_clock::now().time_since_epoch().count();
  // Only the stamp's last 11 digits are kept; the third probe of a process, counter 2, ends its
  // tag with "n2".
  return "vp" + std::to_string(stamp % 100000000000LL) + "n" + std::to_string(counter++);
}

bool LogSays(const std::string& logFile, const std::string& text) {
  return ReadFile(logFile).find(text) != std::string::npos;
}

} // namespace

VirtualProbe::VirtualProbe() : VirtualProbe(Options{}) {}

VirtualProbe::VirtualProbe(const Options& options) : options_(options) {
  namespace fs = std::filesystem;
  std::string dir = MakeTempDir("vprobe");
  logFile_ = (fs::path(dir) / "probexsim.log").string();
  quitFile_ = (fs::path(dir) / "quit").string();
  stateFile_ =
      options_.stateFile.empty() ? (fs::path(dir) / "chip.state").string() : options_.stateFile;
  std::string tag = NewTag();
  endpoint_ = platform::DefaultEndpointPath(kProbexVendorId, options_.productId, tag);

  std::vector<std::string> args = {
      "--mcu",       options_.mcu, "--state", stateFile_, "--endpoint",
      endpoint_,     "--tag",      tag,       "--pid",    std::to_string(options_.productId),
      "--quit-file", quitFile_};
  if (options_.strict)
    args.push_back("--strict");
  if (options_.productId == 2) {
    // Where the probe re-appears after a soft reset into product ID 1.
    bootEndpoint_ = platform::DefaultEndpointPath(kProbexVendorId, kProbexBootProductId, tag);
  }
  args.insert(args.end(), options_.extraArgs.begin(), options_.extraArgs.end());

  platform::ProcessOptions po;
  po.stdoutFile = logFile_;
  po.stderrFile = "=stdout";
  if (!child_.Start(StagedProgram("probexsim"), args, po))
    return;
  // The program prints its ready line once the endpoint accepts connections.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (LogSays(logFile_, "probexsim: ready at")) {
      started_ = true;
      break;
    }
    // A program that exits before printing the ready line leaves started_ false, so Stop later
    // returns -1.
    if (!child_.Running())
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!started_) {
    child_.Kill();
    return;
  }
  std::string list = endpoint_;
  // Joined with the platform's list separator, so modules reading PROBEX_VIRTUAL also find the
  // boot endpoint.
  if (!bootEndpoint_.empty())
    list += platform::EnvListSeparator() + bootEndpoint_;
  platform::SetEnv("PROBEX_VIRTUAL", list);
}

VirtualProbe::~VirtualProbe() {
  Stop();
}

int VirtualProbe::Stop() {
  if (!started_)
    return stopped_ ? exitCode_ : -1;
  started_ = false;
  stopped_ = true;
  platform::UnsetEnv("PROBEX_VIRTUAL");
  WriteFile(quitFile_, "quit\n");
  if (!child_.Wait(15000)) {
    child_.Kill();
    exitCode_ = -1;
  } else {
    exitCode_ = child_.ExitCode();
  }
  return exitCode_;
}

std::string VirtualProbe::Log() const {
  return ReadFile(logFile_);
}

} // namespace testsupport
