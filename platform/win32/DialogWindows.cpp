/*
 * Helpers the Windows dialogs share: finding the module that holds a dialog's template and
 * centring a dialog on the work area.
 */
#include "DialogWindows.h"

namespace platform {

HINSTANCE ModuleContaining(const void* address) {
  HMODULE module = nullptr;
  // The unchanged-refcount flag means the returned module needs no FreeLibrary.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<LPCWSTR>(address), &module);
  return module;
}

void CentreOnWorkArea(HWND dialog) {
  RECT area{}, box{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  GetWindowRect(dialog, &box);
  int width = box.right - box.left, height = box.bottom - box.top;
  // Halves the free space: a 400-wide dialog on a 1920-wide area starting at 0 is placed at x 760.
  int x = area.left + ((area.right - area.left) - width) / 2;
  int y = area.top + ((area.bottom - area.top) - height) / 2;
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace platform
