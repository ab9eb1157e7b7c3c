#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "StagePaths.h"
#include "driverconfig/McuFiles.h"
#include "platform/FilePath.h"
#include "platform/Module.h"

namespace {

using testsupport::Join;
namespace fs = std::filesystem;

// The test driver module, loaded by path; its exports run the library inside
// a module carrying the driver's file name.
class TestDriver {
public:
  explicit TestDriver(const std::string& path) : module_(path) {
    folder_ = module_.Export<FolderFn>("TestDriverFolder");
    list_ = module_.Export<ListFn>("TestListMcus");
    load_ = module_.Export<LoadFn>("TestLoadMcuDescription");
  }

  bool Ok() const { return module_ && folder_ && list_ && load_; }
  std::string Folder() const {
    char buffer[1024];
    folder_(buffer, sizeof buffer);
    return buffer;
  }
  std::vector<std::string> List(bool v2) const {
    char buffer[4096];
    list_(v2 ? 1 : 0, buffer, sizeof buffer);
    std::vector<std::string> names;
    std::string text = buffer;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
      names.push_back(text.substr(start, end - start));
    return names;
  }
  bool Load(const std::string& name, McuDescription& out) const {
    return load_(name.c_str(), &out) != 0;
  }

private:
  using FolderFn = int (*)(char*, int);
  using ListFn = int (*)(int, char*, int);
  using LoadFn = int (*)(const char*, McuDescription*);
  platform::Module module_;
  FolderFn folder_ = nullptr;
  ListFn list_ = nullptr;
  LoadFn load_ = nullptr;
};

std::string Sep() {
  return std::string(1, platform::PathSeparator());
}

// The test driver is built into testdriver/ next to this test program.
std::string BuiltTestDriverFolder() {
  std::string program = platform::ExecutablePath();
  return program.substr(0, program.find_last_of("/\\") + 1) + "testdriver" + Sep();
}
std::string BuiltTestDriver() {
  return BuiltTestDriverFolder() + "Vantor8051" + platform::ModuleSuffix();
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// A module that once held unique symbols cannot be unloaded on Linux, and the
// driver looks itself up by file name, so each driver placement runs in a
// process of its own: a death-test child that exits 0 when every check held.
class Checks {
public:
  template <typename A, typename B> void Eq(const char* what, const A& actual, const B& expected) {
    if (!(actual == expected))
      failures_ += std::string(what) + ": " + Show(actual) + " != " + Show(expected) + "\n";
  }
  [[noreturn]] void Finish() const {
    std::fputs(failures_.c_str(), stderr);
    std::fflush(stderr);
    std::exit(failures_.empty() ? 0 : 1);
  }

private:
  static std::string Show(const std::string& text) { return "\"" + text + "\""; }
  static std::string Show(bool flag) { return flag ? "true" : "false"; }
  static std::string Show(int32_t value) { return std::to_string(value); }
  static std::string Show(const std::vector<std::string>& names) {
    std::string out = "{";
    for (const auto& name : names)
      out += " " + name;
    return out + " }";
  }
  std::string failures_;
};

// A temporary tree holding copies of the staged test driver.
class Tree {
public:
  Tree() : root_(testsupport::MakeTempDir("driverfolder")) {}
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(platform::PathFromAnsi(root_), ignored);
  }
  std::string Path(const std::string& relative) const { return Join(root_, relative); }
  // Copies the staged test driver to root/<folder>/<fileName>; returns its path.
  std::string PlaceDriver(const std::string& folder, const std::string& fileName) const {
    MakeFolder(folder);
    const std::string path = Join(Path(folder), fileName);
    fs::copy_file(platform::PathFromAnsi(BuiltTestDriver()), platform::PathFromAnsi(path));
    return path;
  }
  void MakeFolder(const std::string& relative) const {
    fs::create_directories(platform::PathFromAnsi(Path(relative)));
  }

private:
  std::string root_;
};

#define IN_OWN_PROCESS(body)                                                                       \
  do {                                                                                             \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                                \
    EXPECT_EXIT(body, testing::ExitedWithCode(0), "");                                             \
  } while (0)

[[noreturn]] void StagedDriver() {
  Checks check;
  // The test program itself is no driver module.
  check.Eq("folder without driver", GetDriverFolder(), std::string());
  TestDriver driver(BuiltTestDriver());
  check.Eq("loaded", driver.Ok(), true);
  if (driver.Ok())
    check.Eq("folder", driver.Folder(), BuiltTestDriverFolder());
  check.Finish();
}

TEST(DriverFolder, StagedTestDriverFindsItsOwnFolder) {
  IN_OWN_PROCESS(StagedDriver());
}

[[noreturn]] void ModelFolders() {
  Checks check;
  {
    Tree tree;
    TestDriver driver(tree.PlaceDriver("drv", DriverModuleFileName()));
    check.Eq("loaded", driver.Ok(), true);
    if (driver.Ok()) {
      check.Eq("folder", driver.Folder(), tree.Path("drv") + Sep());
      // No support folder, then an empty one: nothing to list.
      check.Eq("missing", driver.List(false), std::vector<std::string>{});
      check.Eq("missing v2", driver.List(true), std::vector<std::string>{});
      tree.MakeFolder(Join("drv", "KYRA_ICE"));
      check.Eq("empty", driver.List(false), std::vector<std::string>{});
      check.Eq("empty v2", driver.List(true), std::vector<std::string>{});

      for (const char* folder : {"KYRAM2", "KYRAM1", "V2/KYRAV2A", "V2/KYRAV2B"})
        tree.MakeFolder(Join("drv", Join("KYRA_ICE", folder)));
      // Files are not models.
      testsupport::WriteFile(tree.Path(Join("drv", Join("KYRA_ICE", "Hidwire.dll"))), "x");
      testsupport::WriteFile(tree.Path(Join("drv", Join("KYRA_ICE", Join("V2", "notes.txt")))),
                             "x");
      const auto mcus = driver.List(false);
      check.Eq("models", Sorted(mcus), std::vector<std::string>{"KYRAM1", "KYRAM2", "V2"});
      // In the order the folder enumeration gives them, unsorted.
      check.Eq("order", mcus, ListSubfolders(tree.Path(Join("drv", "KYRA_ICE"))));
      check.Eq("v2 models", Sorted(driver.List(true)),
               std::vector<std::string>{"KYRAV2A", "KYRAV2B"});

      testsupport::WriteFile(tree.Path(Join("drv", Join("KYRA_ICE", Join("KYRAM1", "KYRAM1.ini")))),
                             "[McuInfo]\r\nCodeType=MTP\r\nDebugID=0x4B59AA01\r\nBpNum=3\r\n"
                             "AlignMode=word\r\nCodeSize=8\r\n");
      McuDescription mcu;
      check.Eq("load", driver.Load("KYRAM1", mcu), true);
      check.Eq("CodeType", mcu.CodeType, int32_t{MemMtp});
      check.Eq("OptionType", mcu.OptionType, int32_t{MemMtp});
      check.Eq("DebugID", mcu.DebugID, int32_t{0x4B59AA01});
      check.Eq("ProgID", mcu.ProgID, int32_t{0x4B59AA01});
      check.Eq("RomDefaultValue", mcu.RomDefaultValue, int32_t{0x4B59AA01});
      check.Eq("BpNum", mcu.BpNum, int32_t{3});
      check.Eq("AlignMode", mcu.AlignMode, int32_t{AlignWord});
      check.Eq("CodeSize", mcu.CodeSize, int32_t{8192});
      // A model folder without its file leaves the driver's record as it was.
      McuDescription after;
      check.Eq("load without file", driver.Load("KYRAM2", after), false);
      check.Eq("kept DebugID", after.DebugID, int32_t{0x4B59AA01});
      check.Eq("kept CodeSize", after.CodeSize, int32_t{8192});
    }
  }
  check.Finish();
}

TEST(DriverFolder, ListsModelsAndLoadsDescriptionsBelowItsFolder) {
  IN_OWN_PROCESS(ModelFolders());
}

[[noreturn]] void FolderNamedLikeModule() {
  Checks check;
  {
    Tree tree;
    const std::string folder = DriverModuleFileName() + ".d";
    TestDriver driver(tree.PlaceDriver(folder, DriverModuleFileName()));
    check.Eq("loaded", driver.Ok(), true);
    if (driver.Ok())
      check.Eq("folder", driver.Folder(), tree.Path(folder) + Sep());
  }
  check.Finish();
}

TEST(DriverFolder, FolderNamedLikeTheModuleIsNotCutEarly) {
  IN_OWN_PROCESS(FolderNamedLikeModule());
}

[[noreturn]] void OtherLetterCase() {
  Checks check;
  {
    Tree tree;
    std::string lower = DriverModuleFileName();
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
    TestDriver driver(tree.PlaceDriver("lower", lower));
    check.Eq("loaded", driver.Ok(), true);
    if (driver.Ok()) {
#ifdef _WIN32
      // Windows finds module names in any letter case; the folder is still its own.
      check.Eq("folder", driver.Folder(), tree.Path("lower") + Sep());
#else
      // Linux module names are case-sensitive: no driver module is loaded.
      check.Eq("folder", driver.Folder(), std::string());
#endif
    }
  }
  check.Finish();
}

TEST(DriverFolder, ModuleFileInOtherLetterCase) {
  IN_OWN_PROCESS(OtherLetterCase());
}

} // namespace
