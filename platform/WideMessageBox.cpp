/*
 * Wide-text message boxes, recorded and answered through the shared logging path in UTF-8,
 * otherwise shown by the wide OS-specific function.
 */
#include "platform/WideMessageBox.h"

#include <string>

#include "MessageBoxShared.h"
#include "platform/Text.h"

namespace platform {

namespace detail {
int ShowRealWideMessageBox(const std::wstring& caption, const std::wstring& text, unsigned style);
}

int ShowWideMessageBox(const std::wstring& caption, const std::wstring& text, unsigned style) {
  // Recorded in UTF-8.
  if (detail::RecordBox(WideToUtf8(caption), WideToUtf8(text)))
    return detail::LoggedAnswer(style);
  return detail::ShowRealWideMessageBox(caption, text, style);
}

} // namespace platform
