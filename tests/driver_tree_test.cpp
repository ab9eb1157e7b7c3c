// Vantor8051 from a copy of the staged tree that the tests change between
// starts: missing libraries, entry points, descriptions and folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "DriverTestSupport.h"
#include "MessageBoxLog.h"
#include "TempDir.h"
#include "platform/FilePath.h"
#include "platform/Module.h"

namespace drivertest {
namespace {

namespace fs = std::filesystem;
using testsupport::Join;

std::string treeDir;
DriverHost* host = nullptr;

std::string Suffix() {
  return platform::ModuleSuffix();
}
fs::path TreePath(const std::string& relative) {
  return platform::PathFromAnsi(Join(treeDir, relative));
}
fs::path SupportFile(const std::string& name) {
  return TreePath("KYRA_ICE") / name;
}

class DriverTree : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    std::filesystem::current_path(platform::PathFromAnsi(testsupport::MakeTempDir("driver_cwd")));
    treeDir = testsupport::MakeTempDir("driver_tree");
    fs::path stage = platform::PathFromAnsi(testsupport::StageDir());
    fs::copy(stage / "KYRA_ICE", TreePath("KYRA_ICE"), fs::copy_options::recursive);
    fs::copy_file(stage / ("Vantor8051" + Suffix()), TreePath("Vantor8051" + Suffix()));
    host = new DriverHost(Join(treeDir, "Vantor8051" + Suffix()));
  }
  static void TearDownTestSuite() {
    delete host;
    host = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(host && host->Loaded());
    host->ClearBreakpoints();
    host->Take();
  }
  void TearDown() override {
    host->End();
    host->Take();
    probe_.reset();
  }
  void StartProbe() {
    testsupport::VirtualProbe::Options o;
    o.extraArgs = {"--cpu-hz", "200000"};
    probe_ = std::make_unique<testsupport::VirtualProbe>(o);
    ASSERT_TRUE(probe_->Started());
  }
  uint32_t Connect(bool debug = false) {
    host->Bind(debug);
    return host->Start();
  }
  Lines TakeBoxes() { return boxes_.Take(); }

  testsupport::TempDir dir_{"driver_tree_test"};
  testsupport::MessageBoxLog boxes_{dir_.Path()};
  std::unique_ptr<testsupport::VirtualProbe> probe_;
};

TEST_F(DriverTree, MissingSupportFoldersAndFiles) {
  StartProbe();
  struct {
    const char* name;
    fs::path moved;
    const char* box;
  } cases[] = {
      {"no V2 models", SupportFile("V2"),
       "VANTOR\tRelevant files are missing from the current directory.Please reinstall probex."},
      {"no transport library", SupportFile("Hidwire" + Suffix()),
       "VANTOR\tCould not find usb dll."},
      {"no MCU description", SupportFile("KYRAM1") / "KYRAM1.ini", "VANTOR\tMCU ini is not exist!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path aside = c.moved.string() + ".aside";
    fs::rename(c.moved, aside);
    EXPECT_EQ(Connect(), 1u);
    EXPECT_EQ(TakeBoxes(), (Lines{c.box}));
    host->End();
    fs::rename(aside, c.moved);
    EXPECT_EQ(Connect(), 0u);
    EXPECT_TRUE(TakeBoxes().empty());
    host->End();
  }
}

TEST_F(DriverTree, ASecondStartReusesTheBoundLibraries) {
  StartProbe();
  fs::path ini = SupportFile("KYRAM1") / "KYRAM1.ini";
  fs::path hid = SupportFile("Hidwire" + Suffix());
  fs::rename(ini, ini.string() + ".aside");
  EXPECT_EQ(Connect(), 1u);
  EXPECT_EQ(TakeBoxes(), (Lines{"VANTOR\tMCU ini is not exist!"}));
  // Without an end between, the second start uses what the first loaded.
  fs::rename(ini.string() + ".aside", ini);
  fs::rename(hid, hid.string() + ".aside");
  EXPECT_EQ(Connect(), 0u);
  EXPECT_TRUE(TakeBoxes().empty());
  host->End();
  // Released now: the library is looked for again.
  EXPECT_EQ(Connect(), 1u);
  EXPECT_EQ(TakeBoxes(), (Lines{"VANTOR\tCould not find usb dll."}));
  fs::rename(hid.string() + ".aside", hid);
}

TEST_F(DriverTree, NoHardwareBreakpointsShowsTheMessageOnce) {
  StartProbe();
  fs::path ini = SupportFile("KYRAM1") / "KYRAM1.ini";
  std::string original = testsupport::ReadFile(ini.string());
  std::string changed = original;
  changed.replace(changed.find("BpNum=4"), 7, "BpNum=0");
  testsupport::WriteFile(ini.string(), changed);
  host->segments = {{0, CountingLoop()}};
  ASSERT_EQ(Connect(false), 0u);
  ASSERT_EQ(host->Download(), 0u);
  host->End();
  ASSERT_EQ(Connect(true), 0u);
  host->AddBreakpoint(0xFF000005);
  for (int attempt = 0; attempt < 3; ++attempt)
    EXPECT_EQ(host->goStep(agdi::kGoRun, 0, nullptr), 0u);
  EXPECT_EQ(host->currentPc, 0xFF000000u); // never ran
  EXPECT_EQ(TakeBoxes(), (Lines{"ERROR\tThere are too many breakpoints!\\nThe current number of "
                                "breakpoints supported is 0.\\nPlease reduce the number of "
                                "breakpoints in order to run correctly!"}));
  testsupport::WriteFile(ini.string(), original);
}

// Last: a library that loads without its entry points stays loaded, as the
// start-up keeps what it loaded until a release that finds it bound. The
// port library comes first: its step follows the request library's.
TEST_F(DriverTree, LibrariesWithoutTheirEntryPoints) {
  StartProbe();
  struct {
    const char* name;
    const char* library;
    const char* box;
  } cases[] = {{"port", "Portwright", "VANTOR\tCould not find port dll."},
               {"request", "Packwright", "VANTOR\tCould not find request dll."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path library = SupportFile(c.library + Suffix());
    fs::rename(library, library.string() + ".aside");
    // Another library under its name: it loads, but lacks the entry points.
    fs::copy_file(platform::PathFromAnsi(testsupport::StagedModule("Hidwire")), library);
    EXPECT_EQ(Connect(), 1u);
    EXPECT_EQ(TakeBoxes(), (Lines{c.box}));
    EXPECT_EQ(Connect(), 1u);
    EXPECT_EQ(TakeBoxes(), (Lines{c.box}));
    // Nothing started, no debug port: a target reset has nothing to report.
    host->Take();
    EXPECT_EQ(host->init(agdi::kInitReset, nullptr), 0u);
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(host->Take().lostNotices, 0);
    host->End();
  }
}

} // namespace
} // namespace drivertest
