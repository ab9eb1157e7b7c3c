// The programming API on its own: a copy of the staged Progapi loaded by file
// name next to stand-ins for Hidwire and Packwright that record every call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Progapi.h"
#include "StagePaths.h"
#include "TextLines.h"
#include "platform/Environment.h"
#include "platform/Module.h"

namespace {

using testsupport::Lines;
using testsupport::SplitLines;

std::string FakesDir() {
  std::string exe = platform::ExecutablePath();
  return testsupport::Join(exe.substr(0, exe.find_last_of("\\/")), "api_fakes");
}

std::string ModuleFile(const std::string& base) {
  return base + platform::ModuleSuffix();
}

const char* const kSteering[] = {"PROBEX_FAKE_FAIL", "PROBEX_FAKE_REPLY", "PROBEX_FAKE_LASTERROR",
                                 "PROBEX_FAKE_OPEN", "PROBEX_FAKE_BIND"};

class ProgapiTest : public testing::Test {
protected:
  // Which stand-ins sit next to Progapi.
  enum class Layout {
    // The enumerators' positions matter. ProgapiMissingTest passes layouts as the ints 1 to 4,
    // which map in order to NoHidwire through PackwrightWithoutExport.
    Both,
    NoHidwire,
    NoPackwright,
    HidwireWithoutExport,
    PackwrightWithoutExport
  };

  void SetUp() override { Install(Layout::Both); }

  void Install(Layout layout) {
    dir_ = testsupport::MakeTempDir("api");
    namespace fs = std::filesystem;
    fs::copy_file(testsupport::StagedModule("Progapi"),
                  testsupport::Join(dir_, ModuleFile("Progapi")));
    const std::string hidwire = testsupport::Join(FakesDir(), ModuleFile("Hidwire"));
    const std::string packwright = testsupport::Join(FakesDir(), ModuleFile("Packwright"));
    // A library of the right name without the right export: the other stand-in.
    std::string asHidwire = layout == Layout::HidwireWithoutExport ? packwright : hidwire;
    std::string asPackwright = layout == Layout::PackwrightWithoutExport ? hidwire : packwright;
    // NoHidwire and NoPackwright simply leave that file out of the directory.
    if (layout != Layout::NoHidwire)
      fs::copy_file(asHidwire, testsupport::Join(dir_, ModuleFile("Hidwire")));
    if (layout != Layout::NoPackwright)
      fs::copy_file(asPackwright, testsupport::Join(dir_, ModuleFile("Packwright")));
    calls_ = testsupport::Join(dir_, "calls.log");
    boxes_ = testsupport::Join(dir_, "boxes.log");
    platform::SetEnv("PROBEX_FAKE_LOG", calls_);
    platform::SetEnv("PROBEX_MSGBOX_LOG", boxes_);
    for (const char* name : kSteering)
      platform::UnsetEnv(name);
    library_ = platform::Module(testsupport::Join(dir_, ModuleFile("Progapi")));
    // A fatal failure here, reached from SetUp, keeps the test body from running, and the
    // directory is printed so the copied files can be found.
    ASSERT_TRUE(library_) << dir_;
  }

  // FreeDLL must run before Reset, while the module still holds Progapi. A failed load leaves
  // library_ empty, and then both are skipped.
  void TearDown() override {
    if (library_) {
      Fn<int (*)()>("FreeDLL")();
      library_.Reset();
    }
    platform::UnsetEnv("PROBEX_FAKE_LOG");
    platform::UnsetEnv("PROBEX_MSGBOX_LOG");
    for (const char* name : kSteering)
      platform::UnsetEnv(name);
    std::error_code ignored;
    // The error_code overload keeps a directory that cannot be removed from throwing out of
    // TearDown.
    std::filesystem::remove_all(dir_, ignored);
  }

  // Looks up an export cast to the given function type. A missing name records a non-fatal failure
  // that names it, and the null pointer is returned as is.
  template <typename F> F Fn(const char* name) {
    F function = library_.Export<F>(name);
    EXPECT_NE(function, nullptr) << name;
    return function;
  }

  // LoadDLL must return 0, and the call log is then emptied, so a test's expectations cover only
  // the calls made after loading.
  void Load() {
    ASSERT_EQ(Fn<progapi::LoadDLLFn>("LoadDLL")(), 0);
    ClearCalls();
  }

  // Each line of the log is one recorded call, in the order the calls were made.
  Lines Calls() { return SplitLines(testsupport::ReadFile(calls_)); }
  // Truncates the log to empty rather than deleting it.
  void ClearCalls() { testsupport::WriteFile(calls_, ""); }
  Lines Boxes() { return SplitLines(testsupport::ReadFile(boxes_)); }

  std::string dir_, calls_, boxes_;
  platform::Module library_;
};

// ---- Life cycle -------------------------------------------------------------

TEST_F(ProgapiTest, LoadDllTwiceBindsAgainWithoutLoadingAgain) {
  auto loadDll = Fn<progapi::LoadDLLFn>("LoadDLL");
  EXPECT_EQ(loadDll(), 0);
  EXPECT_EQ(loadDll(), 0);
  // A second LoadDLL fetches neither GetLLDevice nor GetRequestModule again, yet it repeats
  // Request_DeviceInit, so it rebinds the device without reloading.
  EXPECT_EQ(Calls(), (Lines{"GetLLDevice", "GetRequestModule", "Request_DeviceInit device",
                            "Request_DeviceInit device"}));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ProgapiTest, FreeDllThenLoadDllLoadsAndBindsAfresh) {
  Load();
  EXPECT_EQ(Fn<progapi::FreeDLLFn>("FreeDLL")(), 0);
  EXPECT_EQ(Fn<progapi::LoadDLLFn>("LoadDLL")(), 0);
  // FreeDLL releases the request module, and the next LoadDLL runs the whole fetch-and-bind
  // sequence again.
  EXPECT_EQ(Calls(), (Lines{"ReleseRequestModule", "GetLLDevice", "GetRequestModule",
                            "Request_DeviceInit device"}));
  // And the fresh binding works.
  ClearCalls();
  EXPECT_EQ(Fn<progapi::NoArgFn>("User_EraseChip")(), 0);
  // The log shows codes in hex: User_EraseChip sends WriteCmd with 0xF4 and 0x03.
  EXPECT_EQ(Calls(), (Lines{"WriteCmd f4 03"}));
}

TEST_F(ProgapiTest, DeviceInitOpensTheProbexAndDeInitClosesAndReleases) {
  EXPECT_EQ(Fn<progapi::DeviceInitFn>("Device_Init")(), 0);
  EXPECT_EQ(Fn<progapi::DeviceDeInitFn>("Device_DeInit")(), 0);
  // Device_Init with no earlier LoadDLL loads and binds first, then opens vendor 1d7f, product
  // 0002. Device_DeInit closes the device and releases the request module.
  EXPECT_EQ(Calls(), (Lines{"GetLLDevice", "GetRequestModule", "Request_DeviceInit device",
                            "OpenLLDevice 1d7f 0002", "CloseLLDevice", "ReleseRequestModule"}));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ProgapiTest, DeviceInitWithoutProbeSaysSoAndClosesAgain) {
  platform::SetEnv("PROBEX_FAKE_OPEN", "fail");
  EXPECT_EQ(Fn<progapi::DeviceInitFn>("Device_Init")(), 1);
  EXPECT_EQ(Boxes(), (Lines{"Vantor\tNo probex found!!!"}));
  Lines calls = Calls();
  // Only the last two calls are checked, since the load sequence is logged before them.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "OpenLLDevice 1d7f 0002");
  EXPECT_EQ(calls.back(), "CloseLLDevice");
}

TEST_F(ProgapiTest, BindingFailureIsReported) {
  // With binding failing, LoadDLL shows one box. Device_Init retries the load, shows the same box
  // again, and then adds its own Load dll failed box, for three in all.
  platform::SetEnv("PROBEX_FAKE_BIND", "fail");
  EXPECT_EQ(Fn<progapi::LoadDLLFn>("LoadDLL")(), 1);
  EXPECT_EQ(Fn<progapi::DeviceInitFn>("Device_Init")(), 1);
  EXPECT_EQ(Boxes(), (Lines{"Vantor\tPacket initialization failed",
                            "Vantor\tPacket initialization failed", "Vantor\tLoad dll failed!!!"}));
}

// The layout is an int because Layout is protected in ProgapiTest and cannot be named at namespace
// scope. loadDllBoxes are the boxes that LoadDLL alone shows.
struct MissingCase {
  const char* name;
  int layout; // ProgapiTest::Layout
  Lines loadDllBoxes;
};

class ProgapiMissingTest : public ProgapiTest, public testing::WithParamInterface<MissingCase> {
protected:
  // Installs the case's layout instead of the Both layout that the base SetUp would use.
  void SetUp() override { Install(static_cast<Layout>(GetParam().layout)); }
};

TEST_P(ProgapiMissingTest, LoadDllAndDeviceInitFailWithTheirMessages) {
  EXPECT_EQ(Fn<progapi::LoadDLLFn>("LoadDLL")(), 1);
  EXPECT_EQ(Boxes(), GetParam().loadDllBoxes);
  // Empties the box log so the next check sees only Device_Init's boxes: the load boxes again,
  // followed by Load dll failed.
  testsupport::WriteFile(boxes_, "");
  EXPECT_EQ(Fn<progapi::DeviceInitFn>("Device_Init")(), 1);
  Lines expected = GetParam().loadDllBoxes;
  expected.push_back("Vantor\tLoad dll failed!!!");
  EXPECT_EQ(Boxes(), expected);
  // rfind with position 0 matches only at the start of the string, so this check fails for any
  // call that begins with OpenLLDevice.
  for (const std::string& call : Calls())
    EXPECT_NE(call.rfind("OpenLLDevice", 0), 0u) << "the probe must not be opened";
}

// A missing Hidwire and a Hidwire without its export both give the same two boxes, and both
// Packwright cases give one box.
const Lines kNoUsbDll{"Vantor\terror", "Vantor\tUSBDll is not exist!"};
const Lines kNoPacketDll{"Vantor\tPacketDll is not exist!"};

// The ints are Layout positions: 1 is NoHidwire, 2 NoPackwright, 3 HidwireWithoutExport and 4
// PackwrightWithoutExport. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Libraries, ProgapiMissingTest,
    testing::Values(MissingCase{"NoHidwire", 1, kNoUsbDll},
                    MissingCase{"NoPackwright", 2, kNoPacketDll},
                    MissingCase{"HidwireWithoutGetLLDevice", 3, kNoUsbDll},
                    MissingCase{"PackwrightWithoutGetRequestModule", 4, kNoPacketDll}),
    [](const testing::TestParamInfo<MissingCase>& info) { return info.param.name; });

TEST_F(ProgapiTest, CallsBeforeLoadingFailInsteadOfCrashing) {
  // The id starts at 0xFFFFFFFF, so the check below shows that User_GetID wrote 0 even though it
  // failed.
  uint32_t id = 0xFFFFFFFF;
  EXPECT_EQ(Fn<progapi::GetIdFn>("User_GetID")(&id), 1);
  EXPECT_EQ(id, 0u);
  uint8_t data[4] = {};
  EXPECT_EQ(Fn<progapi::WriteAreaFn>("User_RomWrite")(0, data, 4), 1);
  EXPECT_EQ(Fn<int (*)(uint32_t, uint32_t)>("request_WriteCmd")(0xF4, 0), 1);
  // Before loading, request_GetLastError gives 0 and Device_DeInit succeeds, while the calls that
  // need a bound device return 1.
  EXPECT_EQ(Fn<int (*)()>("request_GetLastError")(), 0);
  EXPECT_EQ(Fn<progapi::DeviceDeInitFn>("Device_DeInit")(), 0);
  EXPECT_TRUE(Calls().empty());
}

// ---- Programming functions --------------------------------------------------

struct SingleCase {
  const char* name;
  // The code as the log prints it, which is also the value of PROBEX_FAKE_FAIL that makes this
  // command fail.
  const char* command;
};

class ProgapiSingleCommandTest : public ProgapiTest,
                                 public testing::WithParamInterface<SingleCase> {};

TEST_P(ProgapiSingleCommandTest, SendsOneCommandAndReportsItsOutcome) {
  Load();
  auto fn = Fn<progapi::NoArgFn>(GetParam().name);
  EXPECT_EQ(fn(), 0);
  platform::SetEnv("PROBEX_FAKE_FAIL", GetParam().command);
  EXPECT_EQ(fn(), 1);
  const std::string line = std::string("WriteCmd f4 ") + GetParam().command;
  EXPECT_EQ(Calls(), (Lines{line, line}));
}

INSTANTIATE_TEST_SUITE_P(Commands, ProgapiSingleCommandTest,
                         testing::Values(SingleCase{"User_Enter_ProgState", "00"},
                                         SingleCase{"User_Exit_ProgState", "01"},
                                         SingleCase{"User_EraseChip", "03"},
                                         SingleCase{"User_InfoEraseSection", "0d"}),
                         [](const testing::TestParamInfo<SingleCase>& info) {
                           return std::string(info.param.name);
                         });

// write selects the write or read signature. begin, data and end are the codes of the opening
// WriteCmd, the stream and the closing WriteCmd, in that order.
struct AreaCase {
  const char* name;
  bool write;
  const char* begin;
  const char* data;
  const char* end;
};

class ProgapiAreaTest : public ProgapiTest, public testing::WithParamInterface<AreaCase> {
protected:
  // Both signatures take an address, a buffer and a length, so one helper serves reads and writes.
  int Call(uint32_t address, uint8_t* buffer, uint32_t length) {
    if (GetParam().write)
      return Fn<progapi::WriteAreaFn>(GetParam().name)(address, buffer, length);
    return Fn<progapi::ReadAreaFn>(GetParam().name)(address, buffer, length);
  }
  std::string Line(const char* kind, const char* code) { return std::string(kind) + " f4 " + code; }
  std::string Stream() const { return GetParam().write ? "WriteStream f4 " : "ReadStream f4 "; }
};

TEST_P(ProgapiAreaTest, BeginStreamEndCarryAddressAndLength) {
  Load();
  uint8_t buffer[0x300] = {0x11, 0x22, 0x33, 0x44};
  // Address 0x1000 and length 0x300 appear in the log in hex, as at 1000 len 300. A write line
  // also lists the buffer's first bytes, 11 22 33 44.
  EXPECT_EQ(Call(0x1000, buffer, sizeof buffer), 0);
  Lines expected{Line("WriteCmd", GetParam().begin),
                 Stream() + GetParam().data + " at 1000 len 300" +
                     (GetParam().write ? " data 11 22 33 44" : ""),
                 Line("WriteCmd", GetParam().end)};
  EXPECT_EQ(Calls(), expected);
  if (!GetParam().write) {
    // Read data lands in the caller's buffer.
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(buffer[0x2FF], 0xFF);
  }
}

TEST_P(ProgapiAreaTest, EveryCommandGoesOutEvenWhenOneFails) {
  Load();
  uint8_t buffer[8] = {};
  // Each of the three codes fails in turn. The call returns 1, yet all three commands are still
  // logged, so a failed begin or stream does not stop the end command.
  for (const char* failing : {GetParam().begin, GetParam().data, GetParam().end}) {
    ClearCalls();
    platform::SetEnv("PROBEX_FAKE_FAIL", failing);
    EXPECT_EQ(Call(0x20, buffer, sizeof buffer), 1) << "failing " << failing;
    EXPECT_EQ(Calls().size(), 3u) << "failing " << failing;
  }
}

TEST_P(ProgapiAreaTest, NullBufferMakesThePlainMiddleCommand) {
  Load();
  // A null buffer with length 0x100 still returns 0, and the middle command is logged as plain,
  // with no address, length or data.
  EXPECT_EQ(Call(0x1000, nullptr, 0x100), 0);
  EXPECT_EQ(Calls(),
            (Lines{Line("WriteCmd", GetParam().begin), Stream() + GetParam().data + " plain",
                   Line("WriteCmd", GetParam().end)}));
}

// Each area uses three consecutive codes for begin, stream and end: 06 to 08 for ROM write, 09 to
// 0b for ROM read, and so on.
INSTANTIATE_TEST_SUITE_P(Areas, ProgapiAreaTest,
                         testing::Values(AreaCase{"User_RomWrite", true, "06", "07", "08"},
                                         AreaCase{"User_RomRead", false, "09", "0a", "0b"},
                                         AreaCase{"User_InfoProg", true, "0f", "10", "11"},
                                         AreaCase{"User_InfoRead", false, "12", "13", "14"},
                                         AreaCase{"User_EepromProg", true, "18", "19", "1a"},
                                         AreaCase{"User_EepromRead", false, "1b", "1c", "1d"}),
                         [](const testing::TestParamInfo<AreaCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ProgapiTest, ErasePageSendsTheAddressLittleEndian) {
  Load();
  auto erasePage = Fn<progapi::ErasePageFn>("User_ErasePage");
  // Code 04 is followed by the address, low byte first: 0x200 becomes 00 02 00 00, and 0x12345678
  // becomes 78 56 34 12.
  EXPECT_EQ(erasePage(0x200), 0);
  EXPECT_EQ(erasePage(0x12345678), 0);
  EXPECT_EQ(Calls(),
            (Lines{"WriteCmd_bytes f4 04 00 02 00 00", "WriteCmd_bytes f4 04 78 56 34 12"}));
}

TEST_F(ProgapiTest, GetIdReadsFourBytesHighestFirst) {
  Load();
  // The reply bytes 12 34 56 78 come back as 0x12345678, so the first byte read goes to the top
  // eight bits.
  platform::SetEnv("PROBEX_FAKE_REPLY", "12345678");
  uint32_t id = 0xFFFFFFFF;
  EXPECT_EQ(Fn<progapi::GetIdFn>("User_GetID")(&id), 0);
  EXPECT_EQ(id, 0x12345678u);
  // User_GetID makes one read of four bytes with code 02.
  EXPECT_EQ(Calls(), (Lines{"ReadCmd_bytes f4 02 4"}));
}

TEST_F(ProgapiTest, GetIdStoresZeroWhenTheReadFails) {
  Load();
  platform::SetEnv("PROBEX_FAKE_REPLY", "12345678");
  // Failing code 02 makes the read fail, so User_GetID returns 1 and stores 0 rather than keeping
  // the preset or taking the reply.
  platform::SetEnv("PROBEX_FAKE_FAIL", "02");
  uint32_t id = 0xFFFFFFFF;
  EXPECT_EQ(Fn<progapi::GetIdFn>("User_GetID")(&id), 1);
  EXPECT_EQ(id, 0u);
}

// ---- Pass-throughs ----------------------------------------------------------

struct PassCase {
  const char* name;
  // call looks up one export, invokes it with fixed arguments and yields its int result. result
  // and calls are the expected return value and log.
  std::function<int(const platform::Module&)> call;
  int result;
  Lines calls;
};

// Unlike the fixture's Fn, this adds no expectation, so the captureless lambdas in the cases can
// call it.
template <typename F> F Export(const platform::Module& library, const char* name) {
  return library.Export<F>(name);
}

class ProgapiPassThroughTest : public ProgapiTest, public testing::WithParamInterface<PassCase> {};

TEST_P(ProgapiPassThroughTest, ForwardsAndConvertsTheResult) {
  Load();
  // Code 0x66 is set to fail for every case. request_WriteCmd and request_ReadStream send that
  // code and expect 1.
  platform::SetEnv("PROBEX_FAKE_FAIL", "66");
  // Checks that the name exists before the case's lambda calls it, so a missing export stops the
  // test instead of calling through null.
  ASSERT_NE(library_.Export<void*>(GetParam().name), nullptr);
  EXPECT_EQ(GetParam().call(library_), GetParam().result);
  EXPECT_EQ(Calls(), GetParam().calls);
}

// These are kept at namespace scope so the captureless lambdas can use them. scratch's 64 bytes
// cover the largest read, the 64 asked of usb_Read.
const uint8_t kBytes[3] = {1, 2, 3};
uint8_t scratch[64];
uint16_t word = 0x1234;

INSTANTIATE_TEST_SUITE_P(
    Exports, ProgapiPassThroughTest,
    testing::Values(
        PassCase{"usb_GetlastError",
                 [](const auto& m) { return Export<int32_t (*)()>(m, "usb_GetlastError")(); },
                 -8,
                 {"GetlastError"}},
        PassCase{"usb_IsLLDeviceExist",
                 [](const auto& m) { return Export<int (*)()>(m, "usb_IsLLDeviceExist")(); },
                 1,
                 {"IsLLDeviceExist"}},
        PassCase{"usb_OpenLLDevice",
                 [](const auto& m) {
                   // The log prints the ids as four hex digits, so 0x1D7F and 1 become 1d7f 0001.
                   return Export<int (*)(uint16_t, uint16_t)>(m, "usb_OpenLLDevice")(0x1D7F, 1);
                 },
                 0,
                 {"OpenLLDevice 1d7f 0001"}},
        PassCase{"usb_CloseLLDevice",
                 [](const auto& m) { return Export<int (*)()>(m, "usb_CloseLLDevice")(); },
                 0,
                 {"CloseLLDevice"}},
        PassCase{"usb_Send",
                 [](const auto& m) {
                   return Export<int (*)(const uint8_t*, uint32_t)>(m, "usb_Send")(kBytes, 3);
                 },
                 0,
                 {"Send 01 02 03"}},
        PassCase{"usb_Read",
                 [](const auto& m) {
                   return Export<int (*)(uint8_t*, uint32_t)>(m, "usb_Read")(scratch, 64);
                 },
                 1,
                 {"Read 64"}},
        PassCase{
            "usb_SetMaxReadWaitTime",
            [](const auto& m) { return Export<int (*)(int32_t)>(m, "usb_SetMaxReadWaitTime")(-1); },
            0,
            {"SetMaxReadWaitTime -1"}},
        PassCase{"request_SetRequestWaitTime",
                 [](const auto& m) {
                   return Export<int (*)(int32_t)>(m, "request_SetRequestWaitTime")(500);
                 },
                 0,
                 {"SetRequestWaitTime 500"}},
        PassCase{"request_ResetRequest",
                 [](const auto& m) { return Export<int (*)()>(m, "request_ResetRequest")(); },
                 0,
                 {"ResetRequest"}},
        PassCase{"request_GetLastError",
                 [](const auto& m) { return Export<int (*)()>(m, "request_GetLastError")(); },
                 1,
                 {"GetLastError"}},
        PassCase{"request_Request_DeviceInit",
                 [](const auto& m) {
                   return Export<int (*)(void*)>(m, "request_Request_DeviceInit")(nullptr);
                 },
                 0,
                 {"Request_DeviceInit null"}},
        PassCase{"request_ResetWRUnitSize",
                 [](const auto& m) {
                   return Export<int (*)(uint32_t)>(m, "request_ResetWRUnitSize")(128);
                 },
                 0,
                 {"ResetWRUnitSize 128"}},
        PassCase{"request_GetBGTaskProgress",
                 [](const auto& m) { return Export<int (*)()>(m, "request_GetBGTaskProgress")(); },
                 42,
                 {"GetBGTaskProgress"}},
        PassCase{"request_WriteCmd",
                 [](const auto& m) {
                   // 0x66 is the code set to fail above, so the forwarded result is 1.
                   return Export<int (*)(uint32_t, uint32_t)>(m, "request_WriteCmd")(0xF5, 0x66);
                 },
                 1,
                 {"WriteCmd f5 66"}},
        PassCase{"request_ReadCmd",
                 [](const auto& m) {
                   return Export<int (*)(uint32_t, uint32_t)>(m, "request_ReadCmd")(0xF3, 0x01);
                 },
                 0,
                 {"ReadCmd f3 01"}},
        PassCase{"request_WriteCmd_statcode",
                 [](const auto& m) {
                   // The status word 0x1234 is passed by pointer and logged by value.
                   return Export<int (*)(uint32_t, uint32_t, const uint16_t*)>(
                       m, "request_WriteCmd_statcode")(0xF5, 0x08, &word);
                 },
                 0,
                 {"WriteCmd_statcode f5 08 1234"}},
        PassCase{"request_ReadCmd_statcode",
                 [](const auto& m) {
                   return Export<int (*)(uint32_t, uint32_t, uint16_t*)>(
                       m, "request_ReadCmd_statcode")(0xF5, 0x09, &word);
                 },
                 0,
                 {"ReadCmd_statcode f5 09"}},
        PassCase{"request_WriteCmd_bytes",
                 [](const auto& m) {
                   return Export<int (*)(uint32_t, uint32_t, const uint8_t*, uint32_t)>(
                       m, "request_WriteCmd_bytes")(0xF3, 0x02, kBytes, 3);
                 },
                 0,
                 {"WriteCmd_bytes f3 02 01 02 03"}},
        PassCase{"request_ReadCmd_bytes",
                 [](const auto& m) {
                   return Export<int (*)(uint32_t, uint32_t, uint8_t*, uint32_t)>(
                       m, "request_ReadCmd_bytes")(0xF3, 0x00, scratch, 38);
                 },
                 0,
                 {"ReadCmd_bytes f3 00 38"}},
        PassCase{"request_WriteStream",
                 [](const auto& m) {
                   return Export<int (*)(uint32_t, uint32_t, const uint8_t*, uint32_t, uint32_t)>(
                       m, "request_WriteStream")(0xF5, 0x14, kBytes, 0x80, 3);
                 },
                 0,
                 {"WriteStream f5 14 at 80 len 3 data 01 02 03"}},
        PassCase{"request_ReadStream",
                 [](const auto& m) {
                   // Length 16 is logged in hex as len 10, and address 0x80 as at 80. Code 0x66
                   // fails, so 1 is expected.
                   return Export<int (*)(uint32_t, uint32_t, uint8_t*, uint32_t, uint32_t)>(
                       m, "request_ReadStream")(0xF5, 0x66, scratch, 0x80, 16);
                 },
                 1,
                 {"ReadStream f5 66 at 80 len 10"}}),
    [](const testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

TEST_F(ProgapiTest, RequestGetLastErrorOnlyTellsWhetherTheCodeIsZero) {
  Load();
  auto getLastError = Fn<int (*)()>("request_GetLastError");
  for (const char* code : {"-15", "-2", "3"}) {
    platform::SetEnv("PROBEX_FAKE_LASTERROR", code);
    EXPECT_EQ(getLastError(), 0) << code;
  }
}

// ---- Export names -----------------------------------------------------------

struct StdcallExport {
  const char* name;
  // The byte count in the stdcall decorated name, 4 per argument, so a call with three arguments,
  // such as the area calls, gives 12.
  int argumentBytes;
};

const StdcallExport kStdcallExports[] = {
    {"Device_Init", 0},           {"Device_DeInit", 0},    {"User_Enter_ProgState", 0},
    {"User_Exit_ProgState", 0},   {"User_GetID", 4},       {"User_EraseChip", 0},
    {"User_ErasePage", 4},        {"User_RomWrite", 12},   {"User_RomRead", 12},
    {"User_InfoEraseSection", 0}, {"User_InfoProg", 12},   {"User_InfoRead", 12},
    {"User_EepromProg", 12},      {"User_EepromRead", 12},
};

// These exports are checked by their undecorated names only.
const char* const kPlainExports[] = {"LoadDLL",
                                     "FreeDLL",
                                     "usb_GetlastError",
                                     "usb_IsLLDeviceExist",
                                     "usb_OpenLLDevice",
                                     "usb_CloseLLDevice",
                                     "usb_Send",
                                     "usb_Read",
                                     "usb_SetMaxReadWaitTime",
                                     "request_SetRequestWaitTime",
                                     "request_ResetRequest",
                                     "request_GetLastError",
                                     "request_Request_DeviceInit",
                                     "request_ResetWRUnitSize",
                                     "request_GetBGTaskProgress",
                                     "request_WriteCmd",
                                     "request_ReadCmd",
                                     "request_WriteCmd_statcode",
                                     "request_ReadCmd_statcode",
                                     "request_WriteCmd_bytes",
                                     "request_ReadCmd_bytes",
                                     "request_WriteStream",
                                     "request_ReadStream"};

TEST(ProgapiExports, EveryNameResolvesOnTheStagedLibrary) {
  // Loads the staged library itself rather than a copy, since only its exports are looked up.
  platform::Module library(testsupport::StagedModule("Progapi"));
  ASSERT_TRUE(library);
  for (const char* name : kPlainExports)
    EXPECT_NE(library.Export<void*>(name), nullptr) << name;
  for (const StdcallExport& e : kStdcallExports) {
    void* plain = library.Export<void*>(e.name);
    EXPECT_NE(plain, nullptr) << e.name;
#if defined(_WIN32)
    // The decorated name leads to the same function.
    char decorated[64];
    // Builds names such as _User_RomWrite@12, and the decorated export must resolve to the same
    // address as the plain one.
    std::snprintf(decorated, sizeof decorated, "_%s@%d", e.name, e.argumentBytes);
    EXPECT_EQ(library.Export<void*>(decorated), plain) << decorated;
#endif
  }
}

} // namespace
