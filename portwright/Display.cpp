/*
 * Routes the library's messages to the host's printer and its errors to a message box. Each Print
 * reads the atomic printer once, so a printer cleared in between cannot be called. FormatText
 * truncates its result to 255 characters.
 */
#include "Display.h"

#include <cstdio>

#include "platform/MessageBox.h"

namespace portwright {

void Display::SetProgressCallbacks(ProgressStartFn start, ProgressStopFn stop, ProgressSetFn set) {
  progressStart_ = start;
  progressStop_ = stop;
  progressSet_ = set;
}

void Display::SetMessagePrinter(MessagePrinterFn printer) {
  printer_ = printer;
}

void Display::Print(const char* format) {
  if (MessagePrinterFn printer = printer_)
    printer(format);
}

void Display::Print(const char* format, uint32_t value) {
  if (MessagePrinterFn printer = printer_)
    printer(format, value);
}

void Display::Print(const char* format, uint32_t a, uint32_t b, uint32_t c) {
  if (MessagePrinterFn printer = printer_)
    printer(format, a, b, c);
}

Display& Display::Instance() {
  static Display display;
  return display;
}

void ShowError(const std::string& text) {
  platform::ShowMessageBox("ERROR", text, platform::kMbOk);
}

std::string FormatText(const char* format, uint32_t value) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

} // namespace portwright
