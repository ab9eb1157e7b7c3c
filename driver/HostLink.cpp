/*
 * Formats the driver's texts after turning "%TS" into "%s", and passes text, progress, message
 * boxes and the lost notice on to the host. The print, progress and notice functions find the host
 * binding through State(), so they need no context of their own. The three progress calls share
 * one file-level record: ProgressBegin fills all of it, and the other two change only its job and
 * position.
 */
#include "HostLink.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "DriverState.h"
#include "platform/HostWindow.h"
#include "platform/MessageBox.h"

namespace vantor {

namespace {
// "%TS" becomes "%s"; "%%" stays as it is.
std::string TranslateFormat(const char* format) {
  std::string out;
  for (const char* p = format; *p; ++p) {
    // A "%%" pair is copied and skipped as one unit, so "%%TS" stays a literal percent sign
    // followed by TS.
    if (p[0] == '%' && p[1] == '%') {
      out += "%%";
      ++p;
    } else if (p[0] == '%' && p[1] == 'T' && p[2] == 'S') {
      out += "%s";
      p += 2;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

void FormatV(char* out, size_t size, const char* format, va_list args) {
  if (!out || size == 0)
    return;
  // The output is emptied first, so a null format leaves an empty string.
  out[0] = '\0';
  if (!format)
    return;
  std::string translated = TranslateFormat(format);
  std::vsnprintf(out, size, translated.c_str(), args);
}

agdi::ProgressRecord progressRecord{};
} // namespace

void FormatDriverText(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(out, size, format, args);
  va_end(args);
}

int HostPrint(const char* format, ...) {
  char buffer[2052];
  va_list args;
  va_start(args, format);
  FormatV(buffer, sizeof buffer, format, args);
  va_end(args);
  DriverState& s = State();
  uintptr_t kind = s.link.downloading ? agdi::kMessageDownloadText : agdi::kMessageText;
  platform::SendToWindow(s.host.parentWindow, s.host.messageNumber, kind,
                         reinterpret_cast<intptr_t>(buffer));
  return 0;
}

void* CallHost(const HostBinding& host, uint32_t code, void* argument) {
  agdi::HostCallbackFn callback = host.hostCallback;
  return callback ? callback(code, argument) : nullptr;
}

void ProgressBegin(const char* label) {
  progressRecord = {agdi::kProgressJobBegin, 0, 0, 100, label};
  CallHost(State().host, agdi::kCallbackProgress, &progressRecord);
}

void ProgressEnd() {
  progressRecord.job = agdi::kProgressJobEnd;
  CallHost(State().host, agdi::kCallbackProgress, &progressRecord);
}

void ProgressSet(uint32_t percent) {
  progressRecord.job = agdi::kProgressJobSet;
  // Values above 100 are clamped, so 150 shows as 100.
  progressRecord.position = std::min<uint32_t>(percent, 100);
  CallHost(State().host, agdi::kCallbackProgress, &progressRecord);
}

int ShowVantor(const std::string& text) {
  return platform::ShowMessageBox("VANTOR", text, platform::kMbOk);
}

int ShowError(const std::string& text, unsigned style) {
  return platform::ShowMessageBox("ERROR", text, style);
}

void PostLostNotice(const HostBinding& host) {
  platform::PostToWindow(host.parentWindow, host.messageNumber, agdi::kMessageLost, 0);
}

} // namespace vantor
