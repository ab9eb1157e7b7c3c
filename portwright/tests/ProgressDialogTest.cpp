// The progress dialog's own behaviour: what it shows, and that only the
// worker's end closes it. On builds without the dialog the results still hold.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/Environment.h"
#include "platform/ProgressDialog.h"

namespace {

#ifdef _WIN32
// The test expects each PostUserAction call to return kDialog, and it checks the dialog's contents
// only when kDialog is true.
constexpr bool kDialog = true;
#else
constexpr bool kDialog = false;
#endif

TEST(ProgressDialog, ShowsStatusAndPercentAndIgnoresTheUser) {
  // Each test clears PROBEX_MSGBOX_LOG first, so both run in the same environment.
  platform::UnsetEnv("PROBEX_MSGBOX_LOG");
  std::optional<platform::ProgressDialogView> opened, moved, stillThere;
  bool ran = platform::RunWithProgress([&] {
    opened = platform::ReadProgressDialog();
    platform::SetProgressPercent(42);
    platform::SetProgressStatus("Proggramming...");
    moved = platform::ReadProgressDialog();
    EXPECT_EQ(platform::PostUserAction(platform::UserAction::Enter), kDialog);
    EXPECT_EQ(platform::PostUserAction(platform::UserAction::Escape), kDialog);
    EXPECT_EQ(platform::PostUserAction(platform::UserAction::CloseButton), kDialog);
    // The pause gives the posted Enter, Escape and close-button actions time to be handled. The
    // dialog is then read again, and stillThere must still hold a view, which shows that none of
    // those actions closed it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stillThere = platform::ReadProgressDialog();
    return true;
  });
  EXPECT_TRUE(ran);
  // Once RunWithProgress has returned, ReadProgressDialog must give an empty optional, so it is
  // the worker's end that closes the dialog.
  EXPECT_FALSE(platform::ReadProgressDialog());
  if (!kDialog)
    return;
  ASSERT_TRUE(opened && moved && stillThere);
  EXPECT_EQ(opened->caption, "Vantor");
  EXPECT_EQ(opened->status, "Initializing...");
  EXPECT_EQ(opened->percentText, "0%");
  EXPECT_EQ(opened->position, 0);
  EXPECT_EQ(moved->status, "Proggramming...");
  EXPECT_EQ(moved->percentText, "42%");
  EXPECT_EQ(moved->position, 42);
}

// The worker's false return becomes RunWithProgress's result.
TEST(ProgressDialog, AFailedWorkerIsAFailedRun) {
  platform::UnsetEnv("PROBEX_MSGBOX_LOG");
  EXPECT_FALSE(platform::RunWithProgress([] { return false; }));
}

} // namespace
