#pragma once
// The host display port: where every message of the sequences goes.
#include <atomic>
#include <cstdint>
#include <string>

#include "PortInterfaces.h"

namespace portwright {

class Display final : public KeilDisplayPort {
public:
  void SetProgressCallbacks(ProgressStartFn start, ProgressStopFn stop, ProgressSetFn set) override;
  void SetMessagePrinter(MessagePrinterFn printer) override;

  // One printer call with the format and at most one integer; nothing happens
  // while no printer is set.
  void Print(const char* format);
  void Print(const char* format, uint32_t value);
  void Print(const char* format, uint32_t a, uint32_t b, uint32_t c);

  static Display& Instance();

private:
  ProgressStartFn progressStart_ = nullptr;
  ProgressStopFn progressStop_ = nullptr;
  ProgressSetFn progressSet_ = nullptr;
  std::atomic<MessagePrinterFn> printer_{nullptr};
};

// The library's texts in a message box: caption "ERROR", no owner,
// system-modal.
void ShowError(const std::string& text);
// printf-style formatting of one of the library's texts with one integer.
std::string FormatText(const char* format, uint32_t value);

} // namespace portwright
