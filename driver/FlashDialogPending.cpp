// PENDING: the Flash Download dialog is built on its own branch (driver/dialog/)
// and replaces this placeholder at merge. Until then DllUv3Cap code 1 shows
// nothing and answers 0.
#include "FlashDialogEntry.h"

namespace vantor {
int RunFlashDownloadDialog(DriverConfig&) {
  return 0;
}
} // namespace vantor
