#pragma once
// Message boxes whose texts are wide, for texts that come from another code
// page than the system's (the Chinese boxes of the chip extension). They
// behave as ShowMessageBox: system-modal, no owner, and with PROBEX_MSGBOX_LOG
// set logged instead of shown, the line written in UTF-8.
#include <string>

#include "platform/MessageBox.h"

namespace platform {
int ShowWideMessageBox(const std::wstring& caption, const std::wstring& text,
                       unsigned style = kMbOk);
} // namespace platform
