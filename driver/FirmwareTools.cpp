#include "FirmwareTools.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "HostLink.h"
#include "driverconfig/McuFiles.h"
#include "platform/HostWindow.h"
#include "platform/Shell.h"

namespace vantor {

namespace {

void Wait(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct Tool {
  const char* file;    // in the support folder
  const char* title;   // of the tool's window
  const char* purpose; // for the note where the tool cannot run
  bool takesMcuName;
};
constexpr Tool kFirmwareTool{"Fwtool.exe", "Bootkick2", "update the probe's firmware", true};
constexpr Tool kBootTool{"Bootkick3.exe", "Bootkick", "load the probe's firmware", true};
constexpr Tool kEepromTool{"Eetool.exe", "Bootkick", "write the EEPROM", false};

#if defined(_WIN32)
// Starts the tool, waits a second for its window and hands it the text.
// Returns the window, or null when none appeared (the operation ends there).
platform::WindowHandle Launch(const Tool& tool, uint32_t tag, const std::string& text) {
  // The path must fit a 256-byte buffer; the doubled backslash is accepted.
  std::string path = GetDriverFolder() + "\\KYRA_ICE\\" + tool.file;
  if (path.size() > 255)
    path.resize(255);
  // The shell's answer is not tested: the tool's window tells.
  platform::ShellOpen(path);
  Wait(1000);
  platform::WindowHandle window = platform::FindTopLevelWindow(tool.title);
  if (!window)
    return nullptr;
  char buffer[256] = {};
  size_t n = std::min<size_t>(text.size(), sizeof buffer - 1);
  std::memcpy(buffer, text.data(), n);
  platform::SendCopyData(window, tag, buffer, static_cast<uint32_t>(n + 1));
  return window;
}
#else
// The tools are Windows programs: say which one to run there.
platform::WindowHandle Launch(const Tool& tool, uint32_t, const std::string& text) {
  HostPrint("%TS must be run on Windows to %TS%TS%TS.\n", tool.file, tool.purpose,
            tool.takesMcuName ? " for " : "", tool.takesMcuName ? text.c_str() : "");
  return nullptr;
}
#endif

bool Present(platform::WindowHandle window) {
  return platform::WindowExists(window) || platform::WindowVisible(window);
}

} // namespace

void LaunchFirmwareTool(const std::string& mcuName) {
  platform::WindowHandle window = Launch(kFirmwareTool, 0, mcuName);
  if (!window)
    return;
  while (platform::WindowVisible(window))
    Wait(20);
  ShowVantor("Firmware is the latest version!\nPlease click the load button again to program "
             "your code!");
}

void LaunchBootTool(const std::string& mcuName) {
  platform::WindowHandle window = Launch(kBootTool, 0, mcuName);
  if (!window)
    return;
  Wait(500);
  while (Present(window))
    Wait(200);
}

int LaunchEepromTool() {
  platform::WindowHandle window = Launch(kEepromTool, 1, "DoFDlgSetup");
  if (!window)
    return 0;
  do
    Wait(200);
  while (Present(window));
  return 0;
}

} // namespace vantor
