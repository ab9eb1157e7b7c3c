// KyraC1Tip: the tip dialog for the chip extension plug-ins.
#include <new>

#include "ModuleExport.h"
#include "platform/ModalDialog.h"
#include "tipdialog/Tip.h"

// Runs the dialog on template 1000 of this module, owned by the calling
// thread's active window, and hands back the closed dialog for FreeDialog.
PROBEX_EXPORT void* ShowDialog() {
  auto* tip = new (std::nothrow) tipdialog::Tip;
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
