// What the host learns about the driver outside a connection.
#include "DriverState.h"
#include "FirmwareTools.h"
#include "ModuleExport.h"
#include "flashdialog/DebugSetup.h"

PROBEX_EXPORT uint32_t DllUv3Cap(uint32_t code) {
  switch (code) {
  case agdi::kCapSetupDialog:
    // Modal, without a parent; changes stay in the driver's configuration
    // and the dialog writes them to the settings file itself.
    RunFlashDownloadDialog(vantor::State().config);
    return 0;
  case agdi::kCapFamily:
    return agdi::kFamily8051;
  case agdi::kCapPresent:
    return 1;
  case agdi::kCapEepromTool:
    return static_cast<uint32_t>(vantor::LaunchEepromTool());
  default:
    return 0;
  }
}

PROBEX_EXPORT uint32_t EnumUv351(uint32_t, uint32_t second) {
  return second == agdi::kCapFamily ? agdi::kFamily8051 : 0;
}

PROBEX_EXPORT_TYPE(DllUv3Cap, agdi::DllUv3CapFn);
PROBEX_EXPORT_TYPE(EnumUv351, agdi::EnumUv351Fn);
