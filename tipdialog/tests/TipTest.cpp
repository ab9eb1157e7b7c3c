// The tip dialog's behaviour on a form without a window, and the staged
// module's exports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "StagePaths.h"
#include "TipDialog.h"
#include "platform/DialogForm.h"
#include "platform/FilePath.h"
#include "platform/Module.h"
#include "tipdialog/Tip.h"

namespace {

using namespace tipdialog;
using testsupport::Join;
namespace fs = std::filesystem;

// Puts the tip's folder ("plug") and the current directory ("work") in separate temporary folders.
// That lets each test tell the option file beside the tip from one in the current directory.
// TearDown restores the saved directory before removing the tree. It passes an error_code to
// remove_all, so cleanup failures are ignored and never throw.
class TipTest : public testing::Test {
protected:
  // The tip's folder and the current directory are different folders.
  void SetUp() override {
    saved_ = fs::current_path();
    dir_ = testsupport::MakeTempDir("tip");
    fs::create_directories(platform::PathFromAnsi(Plug()));
    fs::create_directories(platform::PathFromAnsi(Work()));
    fs::current_path(platform::PathFromAnsi(Work()));
  }
  void TearDown() override {
    fs::current_path(saved_);
    std::error_code ignored;
    fs::remove_all(platform::PathFromAnsi(dir_), ignored);
  }
  std::string Plug() const { return Join(dir_, "plug"); }
  std::string Work() const { return Join(dir_, "work"); }
  // The folder as Tip receives it: Plug() with a trailing path separator.
  std::string Folder() const { return Plug() + platform::PathSeparator(); }
  std::string OptionPath() const { return Join(Plug(), "KyraM4E.ini"); }
  std::string WorkOptionPath() const { return Join(Work(), "KyraM4E.ini"); }
  bool OptionFileExists() const { return fs::exists(platform::PathFromAnsi(OptionPath())); }
  std::string Options() const { return testsupport::ReadFile(OptionPath()); }

  fs::path saved_;
  std::string dir_;
};

// One case for the preselection test. rewritten is the file's exact contents right after Open,
// before any click.
struct Preselect {
  const char* file; // nullptr: no option file
  int checked;      // the radio button preselected
  const char* rewritten;
};

class TipPreselect : public TipTest, public testing::WithParamInterface<Preselect> {};

// Open alone rewrites an existing file. Line endings become CRLF and spacing is normalised, so
// "clk = 2  # fast" becomes "clk=2 #fast". Only clk=1 preselects above 4 MHz; 2, 0 or no clk key
// all preselect below. With no file, Open creates an empty one, so the expected text is "".
TEST_P(TipPreselect, FollowsClkAndRewritesTheFile) {
  if (GetParam().file)
    testsupport::WriteFile(OptionPath(), GetParam().file);
  Tip tip(Folder());
  platform::DialogForm form(Controls());
  ASSERT_TRUE(form.Open(tip));
  const int other = GetParam().checked == IdAbove4MHz ? IdBelow4MHz : IdAbove4MHz;
  EXPECT_EQ(form.GetCheck(GetParam().checked), platform::kChecked);
  EXPECT_EQ(form.GetCheck(other), platform::kUnchecked);
  EXPECT_EQ(Options(), GetParam().rewritten);
}

INSTANTIATE_TEST_SUITE_P(
    Clk, TipPreselect,
    testing::Values(
        Preselect{"[option]\nclk=1\n", IdAbove4MHz, "[option]\r\nclk=1\r\n"},
        Preselect{"[option]\r\nclk = 2  # fast\r\n", IdBelow4MHz, "[option]\r\nclk=2 #fast\r\n"},
        Preselect{"[option]\r\nclk=0\r\n", IdBelow4MHz, "[option]\r\nclk=0\r\n"},
        Preselect{"[option]\r\nshowagain=1\r\n", IdBelow4MHz, "[option]\r\nshowagain=1\r\n"},
        Preselect{nullptr, IdBelow4MHz, ""}));

// Three dialogs in a row over the same file. OK after choosing above stores clk=1, and the "#
// chosen once" line above the old value goes away while showagain=0 keeps its place. In the second
// dialog the radio click followed by Escape changes nothing on disk. In the third, OK stores
// clk=0.
TEST_F(TipTest, OkWritesTheChoiceAndEscapeNothing) {
  testsupport::WriteFile(OptionPath(), "[option]\r\n# chosen once\r\nclk=0\r\nshowagain=0\r\n");
  {
    Tip tip(Folder());
    platform::DialogForm form(Controls());
    ASSERT_TRUE(form.Open(tip));
    ASSERT_TRUE(form.Click(tip, IdAbove4MHz));
    EXPECT_EQ(form.GetCheck(IdBelow4MHz), platform::kUnchecked);
    ASSERT_TRUE(form.Click(tip, IdOk));
    EXPECT_EQ(tip.result, platform::kIdOkButton);
    // The comment above the key goes with the new value.
    EXPECT_EQ(Options(), "[option]\r\nclk=1\r\nshowagain=0\r\n");
  }
  {
    Tip tip(Folder());
    platform::DialogForm form(Controls());
    ASSERT_TRUE(form.Open(tip));
    EXPECT_EQ(form.GetCheck(IdAbove4MHz), platform::kChecked);
    ASSERT_TRUE(form.Click(tip, IdBelow4MHz));
    ASSERT_TRUE(form.Escape(tip));
    EXPECT_EQ(tip.result, platform::kIdCancelButton);
    EXPECT_EQ(Options(), "[option]\r\nclk=1\r\nshowagain=0\r\n");
  }
  {
    Tip tip(Folder());
    platform::DialogForm form(Controls());
    ASSERT_TRUE(form.Open(tip));
    ASSERT_TRUE(form.Click(tip, IdBelow4MHz));
    EXPECT_EQ(form.GetCheck(IdAbove4MHz), platform::kUnchecked);
    ASSERT_TRUE(form.Click(tip, IdOk));
    EXPECT_EQ(Options(), "[option]\r\nclk=0\r\nshowagain=0\r\n");
  }
}

// The file is created by Open, before OK. OK then writes only clk, 0 for the below choice
// preselected when no file exists.
TEST_F(TipTest, OkWithoutFileCreatesTheOneKey) {
  Tip tip(Folder());
  platform::DialogForm form(Controls());
  ASSERT_TRUE(form.Open(tip));
  EXPECT_TRUE(OptionFileExists());
  ASSERT_TRUE(form.Click(tip, IdOk));
  EXPECT_EQ(Options(), "[option]\r\nclk=0\r\n");
  // Beside the tip only: nothing in the current directory.
  EXPECT_FALSE(fs::exists(platform::PathFromAnsi(WorkOptionPath())));
}

// Earlier tips stored the choice in the current directory's file: it still
// preselects while the file beside the tip holds no choice, and is left as it
// is; OK stores the choice beside the tip.
struct EarlierChoice {
  // nullptr means no file beside the tip, while "" means an empty one. Either way the current
  // directory always gets its file.
  const char* besideTip; // nullptr: no file
  const char* current;
  int checked;
  const char* stored; // beside the tip after OK
};

class TipEarlierChoice : public TipTest, public testing::WithParamInterface<EarlierChoice> {};

TEST_P(TipEarlierChoice, PreselectsFromTheCurrentDirectoryOnlyWithoutAChoiceBesideTheTip) {
  if (GetParam().besideTip)
    testsupport::WriteFile(OptionPath(), GetParam().besideTip);
  testsupport::WriteFile(WorkOptionPath(), GetParam().current);
  Tip tip(Folder());
  platform::DialogForm form(Controls());
  ASSERT_TRUE(form.Open(tip));
  EXPECT_EQ(form.GetCheck(GetParam().checked), platform::kChecked);
  ASSERT_TRUE(form.Click(tip, IdOk));
  EXPECT_EQ(Options(), GetParam().stored);
  // Compared byte for byte, which shows the file in the current directory is never rewritten.
  EXPECT_EQ(testsupport::ReadFile(WorkOptionPath()), GetParam().current);
}

// Row 1 shows that showagain from the current directory is not carried over, only clk. In row 3
// the file beside the tip lacks clk, so clk=1 comes from the current directory and is appended
// after showagain. In row 4, clk=0 beside the tip wins over the current directory's clk=1. In row
// 6 neither file has clk, so below is preselected and clk=0 is stored.
INSTANTIATE_TEST_SUITE_P(
    Clk, TipEarlierChoice,
    testing::Values(EarlierChoice{nullptr, "[option]\r\nclk=1\r\nshowagain=0\r\n", IdAbove4MHz,
                                  "[option]\r\nclk=1\r\n"},
                    EarlierChoice{"", "[option]\r\nclk=1\r\n", IdAbove4MHz,
                                  "[option]\r\nclk=1\r\n"},
                    EarlierChoice{"[option]\r\nshowagain=1\r\n", "[option]\r\nclk=1\r\n",
                                  IdAbove4MHz, "[option]\r\nshowagain=1\r\nclk=1\r\n"},
                    EarlierChoice{"[option]\r\nclk=0\r\n", "[option]\r\nclk=1\r\n", IdBelow4MHz,
                                  "[option]\r\nclk=0\r\n"},
                    EarlierChoice{"[option]\r\nclk=1\r\n", "[option]\r\nclk=0\r\n", IdAbove4MHz,
                                  "[option]\r\nclk=1\r\n"},
                    EarlierChoice{nullptr, "[option]\r\nshowagain=1\r\n", IdBelow4MHz,
                                  "[option]\r\nclk=0\r\n"}));

// Loads the staged module and checks that both exports exist. Only FreeDialog is called, and with
// nullptr; the test passes if that call returns normally.
TEST(TipModule, FreeDialogTakesNull) {
  platform::Module module(testsupport::StagedModule("KyraC1Tip"));
  ASSERT_TRUE(module);
  auto freeDialog = module.Export<FreeDialogFn>("FreeDialog");
  ASSERT_TRUE(freeDialog && module.Export<ShowDialogFn>("ShowDialog"));
  freeDialog(nullptr);
}

} // namespace
