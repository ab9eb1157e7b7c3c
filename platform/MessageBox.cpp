/*
 * Sends each message box through RecordBox first, which appends it as one line to the files named
 * by the mirror and log variables, under a process-wide mutex. When a log is set, LoggedAnswer
 * answers the box from PROBEX_MSGBOX_ANSWER and nothing is shown; otherwise ShowRealMessageBox
 * displays it.
 */
#include "platform/MessageBox.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "MessageBoxShared.h"
#include "platform/Environment.h"

namespace platform {

namespace detail {

namespace {
std::string EscapeNewlines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Escaping keeps each box on a single line of the file.
    if (c == '\n')
      out += "\\n";
    else
      out.push_back(c);
  }
  return out;
}

void AppendLine(const std::string& path, const std::string& line) {
  // Opened and closed per line; a file that cannot be opened drops the line.
  if (FILE* f = std::fopen(path.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}
} // namespace

bool RecordBox(const std::string& caption, const std::string& text) {
  auto mirror = GetEnv("PROBEX_MSGBOX_MIRROR");
  auto log = GetEnv("PROBEX_MSGBOX_LOG");
  const bool logged = log && !log->empty();
  if ((!mirror || mirror->empty()) && !logged)
    return false;
  // Several threads (and the modules of one process) may report at once.
  static std::mutex fileMutex;
  std::lock_guard<std::mutex> lock(fileMutex);
  std::string line = caption + "\t" + EscapeNewlines(text) + "\n";
  if (mirror && !mirror->empty())
    AppendLine(*mirror, line);
  if (logged)
    AppendLine(*log, line);
  // A mirror alone records the box but still lets it be shown.
  return logged;
}

int LoggedAnswer(unsigned style) {
  auto answer = GetEnv("PROBEX_MSGBOX_ANSWER").value_or("ok");
  bool cancel = answer == "cancel";
  // The low four bits select the button set; any set other than yes/no or OK/cancel is answered
  // kIdOk.
  unsigned buttons = style & 0xF;
  if (buttons == kMbYesNo)
    return cancel ? kIdNo : kIdYes;
  if (buttons == kMbOkCancel)
    return cancel ? kIdCancel : kIdOk;
  return kIdOk;
}

} // namespace detail

int ShowMessageBox(const std::string& caption, const std::string& text, unsigned style) {
  if (detail::RecordBox(caption, text))
    return detail::LoggedAnswer(style);
  return detail::ShowRealMessageBox(caption, text, style);
}

} // namespace platform
