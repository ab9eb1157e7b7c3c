// KyraC1Tip: the tip dialog for the chip extension plug-ins.
#include <new>
#include <string>

#include "ModuleExport.h"
#include "TipDialog.h"
#include "platform/ModalDialog.h"
#include "platform/Module.h"
#include "tipdialog/Tip.h"

namespace {
// This module's folder, ending with its separator: the plug-in loads the tip
// from its own folder, so the choice lands where the plug-in reads it. The
// current directory when the module's path is unknown.
std::string OwnFolder() {
  const std::string path = platform::ModulePathOf(reinterpret_cast<const void*>(&OwnFolder));
  const size_t end = path.find_last_of("/\\");
  return end == std::string::npos ? std::string("./") : path.substr(0, end + 1);
}
} // namespace

// Runs the dialog on template 1000 of this module, owned by the calling
// thread's active window, and hands back the closed dialog for FreeDialog.
PROBEX_EXPORT void* ShowDialog() {
  auto* tip = new (std::nothrow) tipdialog::Tip(OwnFolder());
  if (!tip)
    return nullptr;
  tip->result =
      platform::RunModalDialog(reinterpret_cast<const void*>(&ShowDialog), tipdialog::kTemplateId,
                               *tip, platform::DialogOwner::ActiveWindow);
  return tip;
}

PROBEX_EXPORT void FreeDialog(void* dialog) {
  delete static_cast<tipdialog::Tip*>(dialog);
}

PROBEX_EXPORT_TYPE(ShowDialog, ShowDialogFn);
PROBEX_EXPORT_TYPE(FreeDialog, FreeDialogFn);
