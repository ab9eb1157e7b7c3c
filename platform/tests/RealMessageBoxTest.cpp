// The real message box path on Windows: the box is shown (under Xvfb in the
// tests) and answered the way a user answers it, by pressing its buttons.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/Environment.h"
#include "platform/MessageBox.h"

namespace {

struct SeenBox {
  std::wstring text;
  bool systemModal = false;
  bool owned = true;
};

// Waits for the box with this caption, reads it, and presses the button.
void PressButtonOfBox(const wchar_t* caption, int button, SeenBox* seen, std::atomic<bool>* found) {
  for (int i = 0; i < 1000 && !*found; ++i) {
    HWND box = FindWindowW(L"#32770", caption);
    if (box && IsWindowVisible(box)) {
      wchar_t text[256] = {};
      GetDlgItemTextW(box, 0xFFFF, text, 255);
      seen->text = text;
      seen->systemModal = (GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
      seen->owned = GetWindow(box, GW_OWNER) != nullptr;
      *found = true;
      PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
      return;
    }
    Sleep(10);
  }
}

struct RealBoxCase {
  unsigned style;
  int button;
  int expected;
};

class RealMessageBox : public ::testing::TestWithParam<RealBoxCase> {};

TEST_P(RealMessageBox, IsShownSystemModalWithoutOwnerAndAnswersTheButtonPressed) {
  platform::UnsetEnv("PROBEX_MSGBOX_LOG");
  SeenBox seen;
  std::atomic<bool> found{false};
  std::thread user(PressButtonOfBox, L"VANTOR", GetParam().button, &seen, &found);
  int answer =
      platform::ShowMessageBox("VANTOR", "Rom Unlock Done.\n second line", GetParam().style);
  user.join();
  ASSERT_TRUE(found) << "the box never appeared; MessageBoxW answered " << answer << ", last error "
                     << GetLastError();
  EXPECT_EQ(answer, GetParam().expected);
  EXPECT_EQ(seen.text, L"Rom Unlock Done.\n second line");
  EXPECT_TRUE(seen.systemModal);
  EXPECT_FALSE(seen.owned);
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, RealMessageBox,
    ::testing::Values(RealBoxCase{platform::kMbOk, IDOK, platform::kIdOk},
                      RealBoxCase{platform::kMbOkCancel, IDCANCEL, platform::kIdCancel},
                      RealBoxCase{platform::kMbOkCancel | platform::kMbIconError, IDOK,
                                  platform::kIdOk}));

} // namespace
