#include "platform/WideMessageBox.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/Environment.h"
#include "platform/Text.h"

namespace platform {

namespace detail {
int ShowRealWideMessageBox(const std::wstring& caption, const std::wstring& text, unsigned style);
}

int ShowWideMessageBox(const std::wstring& caption, const std::wstring& text, unsigned style) {
  auto log = GetEnv("PROBEX_MSGBOX_LOG");
  if (!log || log->empty())
    return detail::ShowRealWideMessageBox(caption, text, style);
  static std::mutex logMutex;
  std::lock_guard<std::mutex> lock(logMutex);
  std::string line = WideToUtf8(caption) + "\t";
  for (char c : WideToUtf8(text))
    line += c == '\n' ? std::string("\\n") : std::string(1, c);
  line += "\n";
  if (FILE* f = std::fopen(log->c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
  const bool cancel = GetEnv("PROBEX_MSGBOX_ANSWER").value_or("ok") == "cancel";
  switch (style & 0xF) {
  case kMbYesNo:
    return cancel ? kIdNo : kIdYes;
  case kMbOkCancel:
    return cancel ? kIdCancel : kIdOk;
  default:
    return kIdOk;
  }
}

} // namespace platform
