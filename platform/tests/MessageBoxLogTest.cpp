#include <gtest/gtest.h>

#include <filesystem>

#include "StagePaths.h"
#include "platform/Environment.h"
#include "platform/MessageBox.h"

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
  EXPECT_EQ("VANTOR\tfirst line\\n second\nERROR\tx\n", testsupport::ReadFile(log));

  platform::UnsetEnv("PROBEX_MSGBOX_LOG");
  platform::UnsetEnv("PROBEX_MSGBOX_ANSWER");
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MessageBoxLog,
    ::testing::Values(AnswerCase{nullptr, platform::kMbOk, platform::kIdOk},
                      AnswerCase{nullptr, platform::kMbOkCancel, platform::kIdOk},
                      AnswerCase{"cancel", platform::kMbOkCancel, platform::kIdCancel},
                      AnswerCase{"cancel", platform::kMbOk, platform::kIdOk},
                      AnswerCase{"ok", platform::kMbYesNo, platform::kIdYes},
                      AnswerCase{"cancel", platform::kMbYesNo, platform::kIdNo}));

} // namespace
