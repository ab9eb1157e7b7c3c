// KyraM3 and KyraM4 loaded by file name into a host of our own, one process
// per case, each in a fresh folder holding copies of the staged plug-in and
// of a tip library; the host's current directory is a folder of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "ChipFilter.h"
#include "StagePaths.h"
#include "TextLines.h"
#include "platform/Environment.h"
#include "platform/FilePath.h"
#include "platform/Module.h"
#include "platform/Process.h"
#include "platform/WindowAutomation.h"

namespace {

using testsupport::Join;
using testsupport::Lines;
namespace fs = std::filesystem;

enum class TipLibrary { None, Fake, FakeWithoutShow, Real };

std::string BuiltNextToTest(const std::string& relative) {
  std::string program = platform::ExecutablePath();
  return Join(program.substr(0, program.find_last_of("/\\")), relative);
}

class ChipextTest : public testing::Test {
protected:
  void SetUp() override {
    root_ = testsupport::MakeTempDir("chipext");
    fs::create_directories(P(Plug()));
    fs::create_directories(P(Work()));
    platform::SetEnv("PROBEX_MSGBOX_LOG", Join(root_, "boxes.log"));
  }
  void TearDown() override {
    platform::UnsetEnv("PROBEX_MSGBOX_LOG");
    std::error_code ignored;
    fs::remove_all(P(root_), ignored);
  }
  static fs::path P(const std::string& path) { return platform::PathFromAnsi(path); }
  std::string Plug() const { return Join(root_, "plug"); }
  std::string Work() const { return Join(root_, "work"); }

  void Place(const std::string& plugin, TipLibrary tip) {
    plugin_ = Join(Plug(), plugin + platform::ModuleSuffix());
    fs::copy_file(P(testsupport::StagedModule(plugin)), P(plugin_));
    const std::string tipName = std::string("KyraC1Tip") + platform::ModuleSuffix();
    std::string from;
    if (tip == TipLibrary::Fake)
      from = BuiltNextToTest(Join(Join("faketip", "with"), tipName));
    else if (tip == TipLibrary::FakeWithoutShow)
      from = BuiltNextToTest(Join(Join("faketip", "without"), tipName));
    else if (tip == TipLibrary::Real)
      from = testsupport::StagedModule("KyraC1Tip");
    if (!from.empty())
      fs::copy_file(P(from), P(Join(Plug(), tipName)));
  }
  Lines Host(std::vector<std::string> commands) {
    commands.insert(commands.begin(), plugin_);
    auto run = platform::RunAndCapture(
        BuiltNextToTest(std::string("chipext_host") + platform::ProgramSuffix()), commands, 60000,
        Work());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return testsupport::SplitLines(run.output);
  }
  bool Exists(const std::string& path) const { return fs::exists(P(path)); }
  std::string Read(const std::string& path) const { return testsupport::ReadFile(path); }
  Lines TipCalls() const { return testsupport::SplitLines(Read(Join(Work(), "fake-tip.log"))); }
  Lines Boxes() const { return testsupport::SplitLines(Read(Join(root_, "boxes.log"))); }

  std::string root_;
  std::string plugin_;
};

const Lines kTipShown = {"ShowDialog", "FreeDialog shown"};

struct ChipCheckCase {
  const char* what;
  const char* plugin;
  const char* idFile;     // KyraM3.ini in the plug-in folder; nullptr: none
  const char* optionFile; // KyraM4E.ini in the current directory; nullptr: none
  const char* recordId;   // hexadecimal; nullptr: an empty record array
  bool tip;
};

class ChipCheck : public ChipextTest, public testing::WithParamInterface<ChipCheckCase> {};

TEST_P(ChipCheck, ShowsTheTipForTheRightChip) {
  const ChipCheckCase& c = GetParam();
  Place(c.plugin, TipLibrary::Fake);
  const std::string idFile = Join(Plug(), "KyraM3.ini");
  const std::string workOptions = Join(Work(), "KyraM4E.ini");
  if (c.idFile)
    testsupport::WriteFile(idFile, c.idFile);
  if (c.optionFile)
    testsupport::WriteFile(workOptions, c.optionFile);
  std::vector<std::string> commands = {"create"};
  if (c.recordId) {
    commands.push_back("event21");
    commands.push_back(c.recordId);
  } else {
    commands.push_back("event21-empty");
  }
  commands.push_back("free");
  EXPECT_EQ(Host(commands), (Lines{"created object", "event21 done", "freed"}));
  EXPECT_EQ(TipCalls(), c.tip ? kTipShown : Lines{});
  EXPECT_TRUE(Boxes().empty());

  const bool m3 = std::string(c.plugin) == "KyraM3";
  if (!c.recordId) {
    // An empty array ends the event before any file is touched.
    EXPECT_FALSE(Exists(idFile) && !c.idFile);
    EXPECT_FALSE(Exists(workOptions) && !c.optionFile);
    return;
  }
  if (m3) {
    // The identifier file is rewritten (created when missing); the option
    // file beside the plug-in only on the way to the tip.
    EXPECT_TRUE(Exists(idFile));
    if (!c.idFile) {
      EXPECT_EQ(Read(idFile), "");
    }
    EXPECT_EQ(Exists(Join(Plug(), "KyraM4E.ini")), c.tip);
    EXPECT_FALSE(Exists(workOptions));
  } else {
    EXPECT_EQ(Exists(idFile), c.idFile != nullptr); // not the KyraM4 build's file
    // The identifier decides before the option file is read.
    EXPECT_EQ(Exists(workOptions),
              c.optionFile != nullptr || std::string(c.recordId) == "4B433031");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChipCheck,
    testing::Values(
        ChipCheckCase{"M3NoIdFileZeroId", "KyraM3", nullptr, nullptr, "00000000", true},
        ChipCheckCase{"M3NoIdFileOtherId", "KyraM3", nullptr, nullptr, "00005A1C", false},
        ChipCheckCase{"M3NoIdSection", "KyraM3", "[Other]\r\nID1=0x5A1C\r\n", nullptr, "00000000",
                      true},
        ChipCheckCase{"M3MatchingId", "KyraM3", "[ID]\r\nID1=0x5A1C\r\n", nullptr, "00005A1C",
                      true},
        ChipCheckCase{"M3ByteOrder", "KyraM3", "[ID]\r\nID1=0x5A1C\r\n", nullptr, "1C5A0000",
                      false},
        ChipCheckCase{"M3EmptyRecords", "KyraM3", "[ID]\r\nID1=0\r\n", nullptr, nullptr, false},
        ChipCheckCase{"M4Kc01", "KyraM4", nullptr, nullptr, "4B433031", true},
        ChipCheckCase{"M4ShowAgainZero", "KyraM4", nullptr, "[option]\r\nshowagain=0\r\n",
                      "4B433031", true},
        ChipCheckCase{"M4ShowAgainOne", "KyraM4", nullptr, "[option]\r\nshowagain=1\r\n",
                      "4B433031", false},
        ChipCheckCase{"M4OtherChip", "KyraM4", nullptr, nullptr, "4B433032", false},
        ChipCheckCase{"M4FileIdIgnored", "KyraM4", "[ID]\r\nID1=0x5A1C\r\n", nullptr, "00005A1C",
                      false},
        ChipCheckCase{"M4EmptyRecords", "KyraM4", nullptr, nullptr, nullptr, false}),
    [](const testing::TestParamInfo<ChipCheckCase>& info) { return info.param.what; });

TEST_F(ChipextTest, M3RewritesTheIdentifierFileInTheLibrarysFormat) {
  Place("KyraM3", TipLibrary::Fake);
  testsupport::WriteFile(Join(Plug(), "KyraM3.ini"), "# chip\n[ID]\nID1 = 5a1c   # M3\n");
  EXPECT_EQ(Host({"create", "event21", "00005A1C", "free"}),
            (Lines{"created object", "event21 done", "freed"}));
  EXPECT_EQ(TipCalls(), kTipShown);
  EXPECT_EQ(Read(Join(Plug(), "KyraM3.ini")), "# chip\r\n[ID]\r\nID1=5a1c #M3\r\n");
  EXPECT_EQ(Read(Join(Plug(), "KyraM4E.ini")), "");
}

TEST_F(ChipextTest, M3HandsTheClockChoiceToTheHost) {
  Place("KyraM3", TipLibrary::Fake);
  // Without the option file: 0, and the file is created empty beside the plug-in.
  EXPECT_EQ(Host({"create", "event24", "free"}),
            (Lines{"created object", "words 1111 0 2222", "freed"}));
  EXPECT_EQ(Read(Join(Plug(), "KyraM4E.ini")), "");
  testsupport::WriteFile(Join(Plug(), "KyraM4E.ini"), "[option]\r\nclk=1\r\n");
  EXPECT_EQ(Host({"create", "event24", "free"}),
            (Lines{"created object", "words 1111 1 2222", "freed"}));
  // Only the low 16 bits reach the host.
  testsupport::WriteFile(Join(Plug(), "KyraM4E.ini"), "[option]\r\nclk=65539\r\n");
  EXPECT_EQ(Host({"create", "event24", "event99", "free"}),
            (Lines{"created object", "words 1111 3 2222", "words 1111 beef 2222", "freed"}));
  EXPECT_FALSE(Exists(Join(Work(), "KyraM4E.ini")));
  EXPECT_TRUE(TipCalls().empty());
}

// Earlier tips stored the choice in the host's current folder: a file there is
// still read, as it stands, when the plug-in folder's file holds no choice.
TEST_F(ChipextTest, M3StillReadsAChoiceStoredInTheCurrentFolder) {
  Place("KyraM3", TipLibrary::Fake);
  const std::string earlier = "[option]\r\nclk = 1\r\nshowagain=1\r\n";
  testsupport::WriteFile(Join(Work(), "KyraM4E.ini"), earlier);
  EXPECT_EQ(Host({"create", "event24", "free"}),
            (Lines{"created object", "words 1111 1 2222", "freed"}));
  EXPECT_EQ(Read(Join(Plug(), "KyraM4E.ini")), "");
  // A choice beside the plug-in comes first.
  testsupport::WriteFile(Join(Plug(), "KyraM4E.ini"), "[option]\r\nclk=0\r\n");
  EXPECT_EQ(Host({"create", "event24", "free"}),
            (Lines{"created object", "words 1111 0 2222", "freed"}));
  EXPECT_EQ(Read(Join(Work(), "KyraM4E.ini")), earlier);
}

TEST_F(ChipextTest, M4IgnoresTheClockEvent) {
  Place("KyraM4", TipLibrary::Fake);
  testsupport::WriteFile(Join(Plug(), "KyraM4E.ini"), "[option]\r\nclk=1\r\n");
  EXPECT_EQ(Host({"create", "event24", "free"}),
            (Lines{"created object", "words 1111 beef 2222", "freed"}));
}

TEST_F(ChipextTest, MissingTipLibraryIsReported) {
  Place("KyraM4", TipLibrary::None);
  EXPECT_EQ(Host({"create", "event21", "4B433031", "free"}),
            (Lines{"created object", "event21 done", "freed"}));
  EXPECT_EQ(Boxes(), (Lines{"WARNING\tCan't find library file \\n"}));
}

TEST_F(ChipextTest, TipLibraryWithoutShowDialogIsReportedInChinese) {
  Place("KyraM4", TipLibrary::FakeWithoutShow);
  EXPECT_EQ(Host({"create", "event21", "4B433031", "free"}),
            (Lines{"created object", "event21 done", "freed"}));
  // Shown from GBK whatever the system code page; logged in UTF-8.
  EXPECT_EQ(Boxes(), (Lines{"\xE8\xAD\xA6\xE5\x91\x8A\t\xE5\xBA\x93\xE6\x96\x87\xE4\xBB\xB6\xE4\xB8"
                            "\x8D\xE6\xAD\xA3\xE7\xA1\xAE"}));
  EXPECT_TRUE(TipCalls().empty()); // FreeDialog goes with ShowDialog only
}

TEST_F(ChipextTest, FreeObjectTwiceFreesOnce) {
  Place("KyraM3", TipLibrary::Fake);
  // Freeing before any object, and again after it, does nothing.
  EXPECT_EQ(Host({"free", "create", "event24", "free", "free", "create", "free"}),
            (Lines{"freed", "created object", "words 1111 0 2222", "freed", "freed",
                   "created object", "freed"}));
}

#ifdef _WIN32
// The real tip dialog through event 21, in this process: the plug-in copy is
// loaded by file name, the event runs on a thread of its own and the dialog
// is answered as a user answers it. The current directory is the work folder,
// not the plug-in folder.
class RealTip : public ChipextTest {
protected:
  void SetUp() override {
    ChipextTest::SetUp();
    saved_ = fs::current_path();
    fs::current_path(P(Work()));
  }
  void TearDown() override {
    plugin_module_.Reset(); // before its folder goes
    fs::current_path(saved_);
    ChipextTest::TearDown();
  }
  void Load(const std::string& plugin) {
    Place(plugin, TipLibrary::Real);
    plugin_module_ = platform::Module(plugin_);
    ASSERT_TRUE(plugin_module_);
    create_ = plugin_module_.Export<CreateObjectFn>("CreateObject");
    free_ = plugin_module_.Export<FreeObjectFn>("FreeObject");
    ASSERT_TRUE(create_ && free_);
  }
  // Sends event 21 for a chip identifier (bytes 89 to 92 of the first record);
  // answers the tip with a click on the radio button and OK, or with Escape
  // (answer 0). False when no tip came.
  bool Event21(const std::string& id, int answer) {
    Filter* filter = create_();
    std::vector<uint8_t> records(2 * kChipRecordBytes);
    std::copy(id.begin(), id.end(), records.begin() + kChipIdOffset);
    ChipRecordRange range{records.data(), records.data() + records.size()};
    auto sent = std::async(std::launch::async, [&] { filter->HandleEvent(&range, 21); });
    platform::WindowRef tip = 0;
    while (!tip && sent.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
      tip = platform::WaitForDialog(L"\u63d0\u793a", 0);
    if (tip) {
      if (answer == 0) {
        platform::PressKey(tip, platform::Key::Escape);
      } else {
        platform::Click(tip, answer);
        platform::Click(tip, 1);
      }
    }
    sent.wait();
    free_();
    return tip != 0;
  }
  // Sends event 24; word 1 of the host's array as the plug-in left it.
  unsigned Event24() {
    Filter* filter = create_();
    uint16_t words[3] = {0x1111, 0xBEEF, 0x2222};
    ClockChoiceReply reply{words};
    filter->HandleEvent(&reply, 24);
    free_();
    return words[1];
  }
  fs::path saved_;
  platform::Module plugin_module_;
  CreateObjectFn create_ = nullptr;
  FreeObjectFn free_ = nullptr;
};

const std::string kKc01 = "KC01";

TEST_F(RealTip, M4StoresTheChoiceBesideThePlugin) {
  Load("KyraM4");
  EXPECT_TRUE(Event21(kKc01, 1000));
  EXPECT_EQ(Read(Join(Plug(), "KyraM4E.ini")), "[option]\r\nclk=1\r\n");
  // The current directory's file is the one that says whether to show the tip.
  EXPECT_EQ(Read(Join(Work(), "KyraM4E.ini")), "");
  // Escape keeps the choice; showagain=1 then keeps the tip away.
  EXPECT_TRUE(Event21(kKc01, 0));
  EXPECT_EQ(Read(Join(Plug(), "KyraM4E.ini")), "[option]\r\nclk=1\r\n");
  EXPECT_TRUE(Event21(kKc01, 1001));
  EXPECT_EQ(Read(Join(Plug(), "KyraM4E.ini")), "[option]\r\nclk=0\r\n");
  testsupport::WriteFile(Join(Work(), "KyraM4E.ini"), "[option]\r\nshowagain=1\r\n");
  EXPECT_FALSE(Event21(kKc01, 1001));
  EXPECT_EQ(Read(Join(Work(), "KyraM4E.ini")), "[option]\r\nshowagain=1\r\n");
  EXPECT_TRUE(Boxes().empty());
}

// The whole way of the user's clock choice on KyraM3: event 21 shows the tip,
// the user chooses, event 24 hands that choice to the host.
TEST_F(RealTip, M3HandsTheUsersChoiceToTheHost) {
  Load("KyraM3");
  testsupport::WriteFile(Join(Plug(), "KyraM3.ini"), "[ID]\r\nID1=0x5A1C\r\n");
  const std::string id("\0\0\x5A\x1C", 4);
  EXPECT_TRUE(Event21(id, 1000));
  EXPECT_EQ(Event24(), 1u);
  EXPECT_TRUE(Event21(id, 1001));
  EXPECT_EQ(Event24(), 0u);
  EXPECT_TRUE(Event21(id, 1000));
  EXPECT_TRUE(Event21(id, 0)); // Escape keeps the choice
  EXPECT_EQ(Event24(), 1u);
  EXPECT_EQ(Read(Join(Plug(), "KyraM4E.ini")), "[option]\r\nclk=1\r\n");
  EXPECT_FALSE(Exists(Join(Work(), "KyraM4E.ini")));
  EXPECT_TRUE(Boxes().empty());
}
#endif

} // namespace
