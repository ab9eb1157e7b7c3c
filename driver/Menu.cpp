/*
 * Builds the host's extension menu once into a static record of two entries: type 1 with the text
 * "Update Flash" and ConfirmCodeReload, then an entry of type 0xFFFFFFFF. Later calls return the
 * same record.
 */
#include "Menu.h"

#include <cstdint>

#include "AgdiHost.h"
#include "DriverState.h"
#include "HostLink.h"
#include "platform/MessageBox.h"

namespace vantor {

void* ExtensionMenu() {
  static uint8_t menu[2 * agdi::kMenuEntrySize];
  static bool built = false;
  if (!built) {
    agdi::Write<uint32_t>(menu, agdi::kMenuTypeOffset, 1);
    agdi::Write<const char*>(menu, agdi::kMenuTextOffset, "Update Flash");
    agdi::Write<agdi::MenuFunction>(menu, agdi::kMenuFunctionOffset, &ConfirmCodeReload);
    agdi::Write<uint32_t>(menu + agdi::kMenuEntrySize, agdi::kMenuTypeOffset, 0xFFFFFFFFu);
    built = true;
  }
  return menu;
}

void ConfirmCodeReload() {
  int answer = ShowError("If you want to update the memory window,please click OK.\nOtherwise "
                         "click Cancel button",
                         platform::kMbOkCancel);
  // A zero answer is taken to mean the box never appeared: a second error is shown and nothing is
  // reloaded.
  if (answer == 0) {
    ShowError("Create Window Failed!\n");
    return;
  }
  if (answer == platform::kIdOk && State().link.debugPort)
    State().link.debugPort->ReloadCode();
}

} // namespace vantor
