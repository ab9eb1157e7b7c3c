/*
 * Starts one child process with a command line quoted for the C runtime's parser, optionally
 * sending its standard streams to files, and tracks it through ChildProcess::Impl. Impl owns the
 * process handle and caches the exit code once the process has been seen to end, so Running, Wait
 * and ExitCode after that return without waiting again. Start may be called again: the previous
 * handle is closed first. The destructor kills a child that is still running before releasing the
 * handle.
 */
#include "platform/Process.h"

#include <windows.h>

#include "platform/Text.h"

namespace platform {

namespace {
// Quotes one argument the way the C runtime's command-line parser reads it back.
std::wstring Quote(const std::wstring& arg) {
  // A non-empty argument with no space, tab or quote passes through bare; an empty one becomes ""
  // so it still counts as an argument.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
    return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
    } else if (c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
      out.push_back(c);
      backslashes = 0;
      continue;
    } else {
      backslashes = 0;
    }
    out.push_back(c);
  }
  out.append(backslashes, L'\\');
  out.push_back(L'"');
  return out;
}

// The handle is inheritable so the child can receive it; writing creates or truncates the file,
// and reading requires it to exist.
HANDLE OpenInherited(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(AnsiToWide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, write ? CREATE_ALWAYS : OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}
} // namespace

struct ChildProcess::Impl {
  HANDLE process = nullptr;
  bool ended = false;
  int exitCode = -1;

  void Close() {
    if (process)
      CloseHandle(process);
    process = nullptr;
  }
  // Returns true when there is no process or it has ended within ms; the first time, it stores the
  // exit code and sets ended so later calls do not wait.
  bool Poll(DWORD ms) {
    if (!process || ended)
      return true;
    if (WaitForSingleObject(process, ms) != WAIT_OBJECT_0)
      return false;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    exitCode = static_cast<int>(code);
    ended = true;
    return true;
  }
};

ChildProcess::ChildProcess() : impl_(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() {
  if (impl_->process && !impl_->ended)
    Kill();
  impl_->Close();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
  // The program is quoted as the first token because lpApplicationName is null, so the system
  // takes the program from the command line.
  std::wstring commandLine = Quote(AnsiToWide(program));
  for (const auto& a : args)
    commandLine += L" " + Quote(AnsiToWide(a));

  STARTUPINFOW si{};
  si.cb = sizeof si;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE opened[3] = {nullptr, nullptr, nullptr};
  if (!options.stdinFile.empty())
    in = opened[0] = OpenInherited(options.stdinFile, false);
  if (!options.stdoutFile.empty())
    out = opened[1] = OpenInherited(options.stdoutFile, true);
  // "=stdout" reuses whatever stdout became, the redirected file or the inherited handle, so both
  // streams share one handle.
  if (options.stderrFile == "=stdout")
    err = out;
  else if (!options.stderrFile.empty())
    err = opened[2] = OpenInherited(options.stderrFile, true);
  // Handles are inherited and STARTF_USESTDHANDLES is set only when a file was opened; otherwise
  // the child gets the default streams.
  bool redirect = opened[0] || opened[1] || opened[2];
  if (redirect) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
  }
  std::wstring dir = AnsiToWide(options.workingDir);
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, redirect ? TRUE : FALSE,
                           0, nullptr, dir.empty() ? nullptr : dir.c_str(), &si, &pi);
  // The parent's copies are closed whether or not the start succeeded; a started child holds its
  // own inherited copies.
  for (HANDLE h : opened)
    if (h && h != INVALID_HANDLE_VALUE)
      CloseHandle(h);
  if (!ok)
    return false;
  CloseHandle(pi.hThread);
  // A handle left from an earlier Start is released before the new one is stored.
  impl_->Close();
  impl_->process = pi.hProcess;
  impl_->ended = false;
  impl_->exitCode = -1;
  return true;
}

bool ChildProcess::Running() {
  // False when nothing was started, since Poll would report true for no process.
  return impl_->process && !impl_->Poll(0);
}

bool ChildProcess::Wait(int timeoutMs) {
  // A negative timeout waits without limit; the result is true when the process has ended or none
  // was started.
  return impl_->Poll(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
}

int ChildProcess::ExitCode() const {
  return impl_->ended ? impl_->exitCode : -1;
}

void ChildProcess::Kill() {
  if (impl_->process && !impl_->ended) {
    // Exit code 1 is given to the system, but -1 is stored; the wait gives the process up to 5000
    // ms to go away.
    TerminateProcess(impl_->process, 1);
    WaitForSingleObject(impl_->process, 5000);
    impl_->ended = true;
    impl_->exitCode = -1;
  }
}

} // namespace platform
