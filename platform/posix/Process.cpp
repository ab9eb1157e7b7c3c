/*
 * Starts a child with posix_spawn, redirecting standard streams and the working folder as
 * ProcessOptions asks, and tracks the child through waitpid. Impl keeps the pid and, once the
 * child is reaped, its exit code. Running, Wait and Kill all reap through Reap, and a child still
 * running when the object is destroyed is killed.
 */
#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace platform {

struct ChildProcess::Impl {
  pid_t pid = -1;
  bool ended = false;
  int exitCode = -1;

  bool Reap(bool block) {
    if (pid < 0 || ended)
      return true;
    int status = 0;
    pid_t r = waitpid(pid, &status, block ? 0 : WNOHANG);
    if (r == pid) {
      ended = true;
      exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    }
    // waitpid returns 0 while the child runs (false here); a negative value means the pid is no
    // longer a child of this process, which counts as done without an exit code.
    return r < 0; // no such child any more
  }
};

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() {
  if (impl_->pid > 0 && !impl_->ended)
    Kill();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.stdinFile.empty())
    posix_spawn_file_actions_addopen(&actions, 0, options.stdinFile.c_str(), O_RDONLY, 0);
  if (!options.stdoutFile.empty())
    posix_spawn_file_actions_addopen(&actions, 1, options.stdoutFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The dup2 runs after stdout's open, so "=stdout" sends standard error into stdoutFile when one
  // is given, or else to the inherited standard output.
  if (options.stderrFile == "=stdout")
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else if (!options.stderrFile.empty())
    posix_spawn_file_actions_addopen(&actions, 2, options.stderrFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!options.workingDir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn does not search PATH, so program must be a path; the child gets this process's
  // current environment.
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return false;
  impl_->pid = pid;
  impl_->ended = false;
  impl_->exitCode = -1;
  return true;
}

bool ChildProcess::Running() {
  return impl_->pid > 0 && !impl_->Reap(false);
}

bool ChildProcess::Wait(int timeoutMs) {
  if (impl_->pid < 0)
    return true;
  if (timeoutMs < 0)
    return impl_->Reap(true);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!impl_->Reap(false)) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    // Polls every 5 ms until the child is reaped or the deadline passes.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int ChildProcess::ExitCode() const {
  return impl_->ended ? impl_->exitCode : -1;
}

void ChildProcess::Kill() {
  if (impl_->pid > 0 && !impl_->ended) {
    kill(impl_->pid, SIGKILL);
    impl_->Reap(true);
    impl_->exitCode = -1;
  }
}

} // namespace platform
