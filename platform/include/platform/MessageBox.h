#pragma once
// Message boxes. They are system-modal and have no owner window. When the
// environment variable PROBEX_MSGBOX_LOG names a file, each box is appended
// there as "caption<TAB>text" (newlines written as \n) and answered with
// PROBEX_MSGBOX_ANSWER ("ok" or "cancel", default ok) without being shown.
// When PROBEX_MSGBOX_MIRROR names a file, each box is also appended there the
// same way and still shown (or logged): a host that loads a module which
// reports in boxes reads back what the user was told.
#include <string>

namespace platform {

// Button and icon styles, with the values Windows uses.
constexpr unsigned kMbOk = 0x0;
constexpr unsigned kMbOkCancel = 0x1;
constexpr unsigned kMbYesNo = 0x4;
constexpr unsigned kMbIconError = 0x10;
constexpr unsigned kMbIconQuestion = 0x20;
constexpr unsigned kMbIconWarning = 0x30;
constexpr unsigned kMbIconInformation = 0x40;

// Answers, with the values Windows uses.
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;
constexpr int kIdYes = 6;
constexpr int kIdNo = 7;

// Text and caption are 8-bit text in the system code page.
int ShowMessageBox(const std::string& caption, const std::string& text, unsigned style = kMbOk);

} // namespace platform
