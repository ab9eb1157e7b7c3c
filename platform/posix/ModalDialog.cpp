#include "platform/ModalDialog.h"

namespace platform {
// No desktop to show a dialog on: the run ends before it opens.
int RunModalDialog(const void*, int, DialogBehaviour&, DialogOwner) {
  return -1;
}
} // namespace platform
