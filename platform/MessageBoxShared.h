#pragma once
#include <string>

namespace platform::detail {
// Shows the box for real (OS-specific part).
int ShowRealMessageBox(const std::string& caption, const std::string& text, unsigned style);

// Appends the box as "caption<TAB>text" (newlines written as \n) to the file
// PROBEX_MSGBOX_MIRROR names, and to PROBEX_MSGBOX_LOG's. True when the box
// is to be answered from PROBEX_MSGBOX_ANSWER instead of shown (the log is set).
bool RecordBox(const std::string& caption, const std::string& text);
// The logged box's answer for its buttons.
int LoggedAnswer(unsigned style);
} // namespace platform::detail
