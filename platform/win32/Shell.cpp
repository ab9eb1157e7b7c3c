#include "platform/Shell.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/Text.h"

namespace platform {
bool ShellOpen(const std::string& path) {
  HINSTANCE result =
      ShellExecuteW(nullptr, L"open", AnsiToWide(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // Values of 32 and below are the shell's failure codes.
  return reinterpret_cast<INT_PTR>(result) > 32;
}
} // namespace platform
