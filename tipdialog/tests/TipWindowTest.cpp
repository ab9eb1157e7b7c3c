// The tip dialog as a user meets it: a copy of the staged KyraC1Tip, loaded
// from a folder of its own as the plug-in loads it, opens template 1000 through
// ShowDialog, the user chooses and closes, and the option file beside the
// module holds the choice; the current directory is another folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "Screenshot.h"
#include "StagePaths.h"
#include "TipDialog.h"
#include "platform/FilePath.h"
#include "platform/Module.h"
#include "platform/WindowAutomation.h"

namespace {

using testsupport::Join;
namespace fs = std::filesystem;

// Window styles, with the values Windows uses.
constexpr uint32_t kTypeMask = 0xF, kAutoRadio = 0x9, kDefPushButton = 0x1, kGroupBox = 0x7;
constexpr uint32_t kGroup = 0x00020000;
constexpr uint32_t kPopup = 0x80000000, kCaption = 0x00C00000, kSysMenu = 0x00080000,
                   kModalFrame = 0x80;

struct ControlRow {
  int id;
  const wchar_t* cls;
  uint32_t type; // button type; statics: 0
  bool groupStart;
  int x, y, w, h;
};

// Template 1000 in tab order; the texts are checked on their own.
const ControlRow kControls[] = {
    {1, L"button", kDefPushButton, true, 242, 202, 50, 14},
    {-1, L"button", kGroupBox, false, 15, 15, 276, 39},
    {-1, L"static", 0, true, 23, 27, 260, 19},
    {-1, L"button", kGroupBox, false, 15, 60, 276, 51},
    {-1, L"static", 0, true, 22, 73, 263, 29},
    {-1, L"button", kGroupBox, false, 15, 169, 276, 29},
    {1000, L"button", kAutoRadio, false, 22, 181, 64, 10},
    {1001, L"button", kAutoRadio, false, 103, 181, 64, 10},
    {-1, L"button", kGroupBox, false, 15, 114, 276, 52},
    {-1, L"static", 0, true, 22, 128, 261, 30},
};

class TipWindow : public testing::Test {
protected:
  void SetUp() override {
    saved_ = fs::current_path();
    dir_ = testsupport::MakeTempDir("tipwindow");
    fs::create_directories(platform::PathFromAnsi(Plug()));
    fs::create_directories(platform::PathFromAnsi(Work()));
    const std::string module = Join(Plug(), std::string("KyraC1Tip") + platform::ModuleSuffix());
    fs::copy_file(platform::PathFromAnsi(testsupport::StagedModule("KyraC1Tip")),
                  platform::PathFromAnsi(module));
    module_ = platform::Module(module);
    ASSERT_TRUE(module_);
    show_ = module_.Export<ShowDialogFn>("ShowDialog");
    free_ = module_.Export<FreeDialogFn>("FreeDialog");
    ASSERT_TRUE(show_ && free_);
    fs::current_path(platform::PathFromAnsi(Work()));
  }
  void TearDown() override {
    fs::current_path(saved_);
    module_.Reset(); // before its folder goes
    std::error_code ignored;
    fs::remove_all(platform::PathFromAnsi(dir_), ignored);
  }
  std::string Plug() const { return Join(dir_, "plug"); }
  std::string Work() const { return Join(dir_, "work"); }
  std::string OptionPath() const { return Join(Plug(), "KyraM4E.ini"); }
  void Open() {
    shown_ = std::async(std::launch::async, [this] { return show_(); });
    dialog_ = platform::WaitForDialog(L"提示", 20000);
    ASSERT_NE(dialog_, 0u) << "the tip dialog did not appear";
  }
  void Closed() {
    EXPECT_TRUE(platform::WaitForWindowGone(dialog_, 10000));
    ASSERT_EQ(shown_.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    void* handle = shown_.get();
    EXPECT_NE(handle, nullptr);
    free_(handle);
  }
  int Check(int id) const { return platform::ReadControl(dialog_, id).check; }
  std::string Options() const { return testsupport::ReadFile(OptionPath()); }

  platform::Module module_;
  ShowDialogFn show_ = nullptr;
  FreeDialogFn free_ = nullptr;
  fs::path saved_;
  std::string dir_;
  std::future<void*> shown_;
  platform::WindowRef dialog_ = 0;
};

TEST_F(TipWindow, ShowsTheChineseTemplateAndOkStoresTheChoiceBesideTheModule) {
  Open();
  // Opening created the option file beside the module, where the plug-in
  // reads the choice, and none in the current directory.
  EXPECT_TRUE(fs::exists(platform::PathFromAnsi(OptionPath())));
  EXPECT_FALSE(fs::exists(platform::PathFromAnsi(Join(Work(), "KyraM4E.ini"))));

  EXPECT_EQ(platform::ReadWindow(dialog_).text, L"提示");
  EXPECT_EQ(platform::ControlOrder(dialog_),
            (std::vector<int>{1, -1, -1, -1, -1, -1, 1000, 1001, -1, -1}));
  EXPECT_EQ(platform::UnnamedControlTexts(dialog_),
            (std::vector<std::wstring>{
                L"关于MCU供电的说明",
                L"此型号MCU在进入仿真时具有上下电的操作，请确保仿真器可以正确供给MCU电源。",
                L"MCU主频与仿真速度",
                L"此型号MCU仿真速度与MCU运行主频相关，若用户使用程序修改运行时主频，使主频过低，可"
                L"能导致仿真器无法连接MCU。请在以下选项中正确选择MCU最终运行的主频。",
                L"主频选择", L"关于MCU低功耗模式的说明",
                L"此型号MCU在进入低功耗模式时，仿真器无法唤醒，只有用户自定义的外部设定信号才能唤"
                L"醒，如需仿真器强制唤醒，请退出仿真状态，再重新进入，使MCU重新上下电即可。"}));
  const auto ok = platform::ReadControl(dialog_, 1);
  EXPECT_EQ(ok.text, L"确定");
  EXPECT_EQ(ok.style & kTypeMask, kDefPushButton);
  EXPECT_NEAR(ok.x, 242, 1);
  EXPECT_NEAR(ok.y, 202, 1);
  const auto above = platform::ReadControl(dialog_, 1000);
  EXPECT_EQ(above.text, L"主频在4M以上");
  EXPECT_EQ(above.style & kTypeMask, kAutoRadio);
  EXPECT_NEAR(above.x, 22, 1);
  EXPECT_NEAR(above.y, 181, 1);
  EXPECT_EQ(platform::ReadControl(dialog_, 1001).text, L"主频在4M以下");
  EXPECT_NEAR(platform::ReadControl(dialog_, 1001).x, 103, 1);

  // The whole template: the window and every control's kind, place and size
  // (dialog units; the conversion from pixels may round by one), and the
  // groups: the two radio buttons share the one that the clock text starts
  // and the low-power text ends.
  const auto window = platform::ReadWindow(dialog_);
  EXPECT_EQ(window.style & (kPopup | kCaption | kSysMenu | kModalFrame),
            kPopup | kCaption | kSysMenu | kModalFrame);
  EXPECT_NEAR(window.w, 304, 1);
  EXPECT_NEAR(window.h, 226, 1);
  const auto controls = platform::ReadControls(dialog_);
  ASSERT_EQ(controls.size(), std::size(kControls));
  for (size_t i = 0; i < controls.size(); ++i) {
    SCOPED_TRACE(i);
    const ControlRow& row = kControls[i];
    const auto& c = controls[i];
    EXPECT_EQ(c.className, row.cls);
    if (row.cls == std::wstring(L"button")) {
      EXPECT_EQ(c.style & kTypeMask, row.type);
    }
    if (i > 0) { // the first control starts a group whatever its style
      EXPECT_EQ((c.style & kGroup) != 0, row.groupStart);
    }
    EXPECT_NEAR(c.x, row.x, 1);
    EXPECT_NEAR(c.y, row.y, 1);
    EXPECT_NEAR(c.w, row.w, 1);
    EXPECT_NEAR(c.h, row.h, 1);
  }

  // No option file: below 4 MHz is preselected.
  EXPECT_EQ(Check(1000), 0);
  EXPECT_EQ(Check(1001), 1);
  testsupport::OfferScreenshot("tip-dialog");
  platform::Click(dialog_, 1000);
  EXPECT_EQ(Check(1001), 0);
  platform::Click(dialog_, 1);
  Closed();
  EXPECT_EQ(Options(), "[option]\r\nclk=1\r\n");

  // The choice is shown next time; choosing below 4 MHz and Enter stores 0.
  Open();
  EXPECT_EQ(Check(1000), 1);
  EXPECT_EQ(Check(1001), 0);
  platform::Click(dialog_, 1001);
  platform::PressKey(dialog_, platform::Key::Enter);
  Closed();
  EXPECT_EQ(Options(), "[option]\r\nclk=0\r\n");
}

TEST_F(TipWindow, EscapeAndTheCloseBoxStoreNothing) {
  testsupport::WriteFile(OptionPath(), "[option]\r\nclk=1\r\n");
  for (bool escape : {true, false}) {
    SCOPED_TRACE(escape ? "Escape" : "close box");
    Open();
    EXPECT_EQ(Check(1000), 1);
    platform::Click(dialog_, 1001);
    if (escape)
      platform::PressKey(dialog_, platform::Key::Escape);
    else
      platform::PressCloseBox(dialog_);
    Closed();
    EXPECT_EQ(Options(), "[option]\r\nclk=1\r\n");
  }
}

// An outside host's main window owns the tip (it is the active window of the
// thread that calls ShowDialog), and the host destroys it while the tip is
// open: Windows destroys the tip with it, and ShowDialog must come back.
TEST_F(TipWindow, ADestroyedOwnerEndsTheDialog) {
  testsupport::WriteFile(OptionPath(), "[option]\r\nclk=1\r\n");
  std::promise<platform::WindowRef> opened;
  auto hostOpened = opened.get_future();
  shown_ = std::async(std::launch::async, [&] {
    opened.set_value(platform::OpenHostWindow(L"probex outside host"));
    return show_();
  });
  const platform::WindowRef host = hostOpened.get();
  ASSERT_NE(host, 0u);
  const uint32_t hostThread = platform::WindowThread(host);
  dialog_ = platform::WaitForDialog(L"提示", 20000);
  ASSERT_NE(dialog_, 0u) << "the tip dialog did not appear";
  EXPECT_TRUE(platform::ReadWindow(dialog_).hasOwner);
  EXPECT_FALSE(platform::ReadWindow(host).enabled); // the owner waits for the tip
  platform::Click(dialog_, 1001);

  platform::CloseHostWindow(host);
  EXPECT_TRUE(platform::WaitForWindowGone(host, 10000));
  EXPECT_TRUE(platform::WaitForWindowGone(dialog_, 10000));
  const bool returned = shown_.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!returned)
    platform::QuitThreadLoop(hostThread); // frees the thread, so the test can end
  ASSERT_TRUE(returned) << "ShowDialog did not return after its owner was destroyed";
  void* handle = shown_.get();
  EXPECT_NE(handle, nullptr);
  free_(handle);
  // Gone without OK: nothing stored.
  EXPECT_EQ(Options(), "[option]\r\nclk=1\r\n");
}

} // namespace
