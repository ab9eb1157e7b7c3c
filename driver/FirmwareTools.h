#pragma once
// The maker's outside tools in the support folder: started, handed the MCU
// name (or a command word) in a copy-data message, and waited for until their
// window has gone.
#include <string>

namespace vantor {
void LaunchFirmwareTool(const std::string& mcuName);
void LaunchBootTool(const std::string& mcuName);
int LaunchEepromTool();
} // namespace vantor
