/*
 * Tests the message box's log hook. With PROBEX_MSGBOX_LOG set, each box is appended to that file
 * as its caption, a tab and its text with newlines escaped, and is answered from
 * PROBEX_MSGBOX_ANSWER instead of being shown. PROBEX_MSGBOX_MIRROR receives the same lines as
 * well. The parameterised cases pair each answer and button style with the expected result.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "StagePaths.h"
#include "platform/Environment.h"
#include "platform/MessageBox.h"
#include "platform/WideMessageBox.h"

namespace {

struct AnswerCase {
  const char* answer; // null: variable unset
  unsigned style;
  int expected;
};

class MessageBoxLog : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(MessageBoxLog, AppendsOneLinePerBoxAndAnswersAsConfigured) {
  auto dir = testsupport::MakeTempDir("msgbox");
  auto log = testsupport::Join(dir, "boxes.log");
  platform::SetEnv("PROBEX_MSGBOX_LOG", log);
  if (GetParam().answer)
    platform::SetEnv("PROBEX_MSGBOX_ANSWER", GetParam().answer);
  else
    platform::UnsetEnv("PROBEX_MSGBOX_ANSWER");

  EXPECT_EQ(GetParam().expected,
            platform::ShowMessageBox("VANTOR", "first line\n second", GetParam().style));
  EXPECT_EQ(GetParam().expected, platform::ShowMessageBox("ERROR", "x", GetParam().style));
  // The newline in the text is written as a backslash and n, so each box stays on one line; the
  // space after it is kept.
  EXPECT_EQ("VANTOR\tfirst line\\n second\nERROR\tx\n", testsupport::ReadFile(log));

  platform::UnsetEnv("PROBEX_MSGBOX_LOG");
  platform::UnsetEnv("PROBEX_MSGBOX_ANSWER");
  std::filesystem::remove_all(dir);
}

// An unset answer gives OK. "cancel" gives Cancel on OK/Cancel and No on Yes/No, but stays OK on a
// box with only OK. "ok" on Yes/No gives Yes.
INSTANTIATE_TEST_SUITE_P(
    Answers, MessageBoxLog,
    ::testing::Values(AnswerCase{nullptr, platform::kMbOk, platform::kIdOk},
                      AnswerCase{nullptr, platform::kMbOkCancel, platform::kIdOk},
                      AnswerCase{"cancel", platform::kMbOkCancel, platform::kIdCancel},
                      AnswerCase{"cancel", platform::kMbOk, platform::kIdOk},
                      AnswerCase{"ok", platform::kMbYesNo, platform::kIdYes},
                      AnswerCase{"cancel", platform::kMbYesNo, platform::kIdNo}));

// The mirror gets every box, narrow and wide, whether it is logged or shown;
// the log gets it too, so a host reading the mirror changes nothing a test or
// a production line reads.
TEST(MessageBoxMirror, CopiesEveryBoxBesideTheLog) {
  auto dir = testsupport::MakeTempDir("msgbox-mirror");
  auto log = testsupport::Join(dir, "boxes.log");
  auto mirror = testsupport::Join(dir, "mirror.log");
  platform::SetEnv("PROBEX_MSGBOX_LOG", log);
  platform::SetEnv("PROBEX_MSGBOX_MIRROR", mirror);

  EXPECT_EQ(platform::kIdOk, platform::ShowMessageBox("ERROR", "Unable to get usb device!\n "));
  EXPECT_EQ(platform::kIdYes,
            platform::ShowWideMessageBox(L"VANTOR", L"\x00e9t\x00e9\nok?", platform::kMbYesNo));
  // The wide box's accented text arrives as UTF-8 in both files.
  const std::string expected = "ERROR\tUnable to get usb device!\\n \n"
                               "VANTOR\t\xc3\xa9t\xc3\xa9\\nok?\n";
  EXPECT_EQ(expected, testsupport::ReadFile(mirror));
  EXPECT_EQ(expected, testsupport::ReadFile(log));

#ifndef _WIN32
  // Without the log the box is shown (here: on standard error) and mirrored.
  platform::UnsetEnv("PROBEX_MSGBOX_LOG");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(platform::kIdOk, platform::ShowMessageBox("ERROR", "lost"));
  EXPECT_EQ("[ERROR] lost\n", ::testing::internal::GetCapturedStderr());
  // Showing the box instead of logging it still appends to the mirror, after the two earlier
  // lines.
  EXPECT_EQ(expected + "ERROR\tlost\n", testsupport::ReadFile(mirror));
#endif

  platform::UnsetEnv("PROBEX_MSGBOX_LOG");
  platform::UnsetEnv("PROBEX_MSGBOX_MIRROR");
  std::filesystem::remove_all(dir);
}

} // namespace
