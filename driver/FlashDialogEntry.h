#pragma once
// The "Flash Download" settings dialog (dialog resource 103), run modally
// without a parent for DllUv3Cap code 1.
#include "driverconfig/DriverConfig.h"

namespace vantor {
int RunFlashDownloadDialog(DriverConfig& config);
} // namespace vantor
