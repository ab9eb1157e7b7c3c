#pragma once
// What the Windows dialogs of this library share.
#include <windows.h>

namespace platform {

// The module (DLL or program) that contains this address: where a dialog's
// template is looked up.
HINSTANCE ModuleContaining(const void* address);
// Centres a dialog on the desktop's work area.
void CentreOnWorkArea(HWND dialog);

} // namespace platform
