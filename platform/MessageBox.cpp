#include "platform/MessageBox.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "MessageBoxShared.h"
#include "platform/Environment.h"

namespace platform {

namespace {
std::string EscapeNewlines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else
      out.push_back(c);
  }
  return out;
}

int LoggedAnswer(unsigned style) {
  auto answer = GetEnv("PROBEX_MSGBOX_ANSWER").value_or("ok");
  bool cancel = answer == "cancel";
  unsigned buttons = style & 0xF;
  if (buttons == kMbYesNo)
    return cancel ? kIdNo : kIdYes;
  if (buttons == kMbOkCancel)
    return cancel ? kIdCancel : kIdOk;
  return kIdOk;
}
} // namespace

int ShowMessageBox(const std::string& caption, const std::string& text, unsigned style) {
  auto log = GetEnv("PROBEX_MSGBOX_LOG");
  if (log && !log->empty()) {
    // Several threads (and the modules of one process) may report at once.
    static std::mutex logMutex;
    std::lock_guard<std::mutex> lock(logMutex);
    if (FILE* f = std::fopen(log->c_str(), "ab")) {
      std::string line = caption + "\t" + EscapeNewlines(text) + "\n";
      std::fwrite(line.data(), 1, line.size(), f);
      std::fclose(f);
    }
    return LoggedAnswer(style);
  }
  return detail::ShowRealMessageBox(caption, text, style);
}

} // namespace platform
