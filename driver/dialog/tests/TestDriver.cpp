// A stand-in for the driver module: the dialog's code and template 103 in a
// module named like the driver, run the way DllUv3Cap (1) runs it.
#include "ModuleExport.h"
#include "driverconfig/DriverConfig.h"
#include "flashdialog/DebugSetup.h"

PROBEX_EXPORT int TestRunFlashDownloadDialog(FlashDownloadSettings* out) {
  int result = RunFlashDownloadDialog(GlobalDriverConfig());
  if (out)
    *out = GlobalDriverConfig().Settings;
  return result;
}
