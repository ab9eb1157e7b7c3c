// Flash, MTP and EEPROM downloads through the staged Hidwire, Packwright and
// Portwright, bound as the driver binds them, against the virtual probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "LLDevice.h"
#include "McuDescription.h"
#include "MessageBoxLog.h"
#include "PortInterfaces.h"
#include "PrintedLines.h"
#include "Request.h"
#include "StagePaths.h"
#include "StagedLink.h"
#include "TempDir.h"
#include "VirtualProbe.h"
#include "driverconfig/McuFiles.h"
#include "platform/Environment.h"
#include "platform/Module.h"

namespace {

using testsupport::Join;
using testsupport::Lines;
using testsupport::Printed;
// These progress callbacks do nothing. Connect hands them to the display port so a download runs
// without any progress output.
void ProgressStart(const char*) {}
void ProgressStop() {}
void ProgressSet(uint32_t) {}

// The driver's copies of the three libraries, bound as the driver binds them.
struct Stack {
  // Owns the transport and request libraries. device and request below hold its dev and req
  // pointers, so they are usable only while link is set.
  std::unique_ptr<testsupport::StagedLink> link;
  // Keeps the Portwright library loaded. init, display and prog come from its exported getters.
  platform::Module portwright;
  LLDevice* device = nullptr;
  Request* request = nullptr;
  DeviceInitPort* init = nullptr;
  KeilDisplayPort* display = nullptr;
  ProgPort* prog = nullptr;
};
// A single stack for the whole suite. SetUpTestSuite loads it once, every test shares it, and
// TearDownTestSuite empties it.
Stack stack;

// Formats v with a printf format into a 16-byte buffer. The default gives four lowercase hex
// digits: 0x1234 gives "1234" and 0xab gives "00ab".
std::string Hex4(uint32_t v, const char* format = "%04x") {
  char b[16];
  std::snprintf(b, sizeof b, format, v);
  return b;
}

// Each byte is i*13 + seed + i/256, cut to 8 bits. The i/256 term shifts every 256-byte block by
// one, so the blocks differ: with seed 1, byte 0 is 1 and byte 256 is 3330 mod 256 = 2.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> p(n);
  for (size_t i = 0; i < n; ++i)
    p[i] = static_cast<uint8_t>(i * 13 + seed + (i >> 8));
  return p;
}

class DownloadTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    stack.link = std::make_unique<testsupport::StagedLink>("KYRA_ICE");
    ASSERT_TRUE(stack.link->Ready());
    stack.device = stack.link->dev;
    stack.request = stack.link->req;
    stack.portwright = platform::Module(testsupport::StagedModule("Portwright", "KYRA_ICE"));
    const platform::Module& ports = stack.portwright;
    ASSERT_TRUE(ports);
    // Each getter is called once here, and its pointer is kept in stack for every test.
    stack.init = ports.Export<GetProbexInitFn>("Get_ProbexInit")();
    stack.display = ports.Export<GetKeilDisplayFn>("Get_KeilDisplay")();
    // The debug port is only checked to be non-null. No test in this suite keeps or uses it.
    ASSERT_TRUE(ports.Export<GetDebugPortFn>("Get_DebugPort")());
    stack.prog = ports.Export<GetProgPortFn>("Get_ProgPort")();
    ASSERT_TRUE(stack.init && stack.display && stack.prog);
    ASSERT_TRUE(ports.Export<ReleasePortFn>("Release_Port")());
  }
  static void TearDownTestSuite() {
    // As the driver lets go: the request module, then the libraries in the
    // reverse of loading.
    if (stack.link)
      stack.link->Release();
    stack.portwright.Reset();
    // Assigning an empty Stack clears every pointer, so nothing loaded by this suite can be
    // reached afterwards.
    stack = Stack{};
  }

  void SetUp() override {
    // If the suite set-up failed, prog is still null. The test stops here instead of calling
    // through null pointers.
    ASSERT_TRUE(stack.prog) << "stack not loaded";
    // Empties the record of printed lines, so Printed() in each test holds only that test's lines.
    testsupport::ClearPrinted();
  }
  void TearDown() override {
    // Only tests that called Connect have a probe. The device is closed before the probe is
    // stopped, and a non-zero exit code fails the test with the probe's log.
    if (probe_) {
      stack.device->CloseLLDevice();
      EXPECT_EQ(probe_->Stop(), 0) << probe_->Log();
      probe_.reset();
    }
  }

  // Starts the virtual probe and binds the stack to it as the driver does.
  void Connect(const std::string& model, std::vector<std::string> faults = {},
               McuDescription* override = nullptr) {
    testsupport::VirtualProbe::Options o;
    o.mcu = model;
    // faults go to the probe program as extra command-line arguments, such as {"--locked"} or
    // {"--fault", "stuck-lock"}.
    o.extraArgs = std::move(faults);
    probe_ = std::make_unique<testsupport::VirtualProbe>(o);
    ASSERT_TRUE(probe_->Started());
    // The description is read from the staged tree at <stage>/KYRA_ICE/<model>/<model>.ini.
    ASSERT_TRUE(LoadMcuDescriptionFile(
        Join(Join(Join(testsupport::StageDir(), "KYRA_ICE"), model), model + ".ini"), mcu_));
    // When an override is given, the caller's description receives a copy of the values just read
    // from the file.
    if (override)
      *override = mcu_, mcu_ = *override;
    ASSERT_TRUE(stack.device->OpenLLDevice(0x1D7F, 2));
    stack.init->SetRequestModule(stack.request);
    // settings_ is passed to the port by address. Tests that change settings_ after Connect call
    // Reconfigure again, as the sector-erase test does.
    Reconfigure();
    stack.display->SetProgressCallbacks(ProgressStart, ProgressStop, ProgressSet);
    // Progress goes to the empty callbacks above. Printed lines go to the recording printer that
    // Printed() reads back.
    stack.display->SetMessagePrinter(testsupport::RecordingPrinter);
  }
  void Reconfigure() {
    const McuDescription& m = mcu_;
    stack.init->Configure(&settings_, m.CodeType, m.OptionType, m.DebugID, m.ProgID, m.BpNum,
                          m.AlignMode, m.SectionSize, m.XramSize, m.CodeSize, m.OptionSize,
                          m.EepromSize, m.RomDefaultValue);
  }

  // Returns the message boxes recorded by boxes_, each as caption, a tab, then the text, such as
  // "ERROR\tFailed to unlock rom!...".
  Lines Boxes() { return boxes_.Boxes(); }

  // The code memory as the chip holds it, read in programming mode.
  std::vector<uint8_t> ReadChip(uint32_t size) {
    // Reads size bytes with the same group 0xF4 sequence the timing test uses for its direct
    // read-back: 0x00, 0x09, a 0x0A stream, 0x0B, then 0x01.
    std::vector<uint8_t> bytes(size, 0);
    Request* r = stack.request;
    EXPECT_TRUE(r->WriteCmd(0xF4, 0x00));
    EXPECT_TRUE(r->WriteCmd(0xF4, 0x09));
    EXPECT_TRUE(r->ReadStream(0xF4, 0x0A, bytes.data(), 0, size));
    EXPECT_TRUE(r->WriteCmd(0xF4, 0x0B));
    EXPECT_TRUE(r->WriteCmd(0xF4, 0x01));
    return bytes;
  }
  bool ChipLocked() {
    uint8_t state[4] = {};
    Request* r = stack.request;
    EXPECT_TRUE(r->WriteCmd(0xF4, 0x00));
    EXPECT_TRUE(r->ReadCmd_bytes(0xF4, 0x30, state, 4));
    EXPECT_TRUE(r->WriteCmd(0xF4, 0x01));
    // Only the first byte of the four-byte reply is used, and any non-zero value counts as locked.
    return state[0] != 0;
  }
  // The image the chip must end up with: fill, then the loaded blocks.
  std::vector<uint8_t> Load(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& blocks) {
    // The expected image starts as the whole code size, filled with 0xFF when CodeType is 2 and
    // with RomDefaultValue otherwise. Each block then overwrites its range, so a block must end
    // within CodeSize because the copy is not range-checked.
    std::vector<uint8_t> image(
        static_cast<uint32_t>(mcu_.CodeSize),
        static_cast<uint8_t>(mcu_.CodeType == 2 ? 0xFF : mcu_.RomDefaultValue));
    // Clearing first means the port's images hold only these blocks, not those of an earlier Load
    // in the same test.
    EXPECT_TRUE(stack.prog->ClearImages());
    for (const auto& [address, bytes] : blocks) {
      EXPECT_TRUE(stack.prog->LoadCode(address, bytes.data(), uint32_t(bytes.size())));
      std::copy(bytes.begin(), bytes.end(), image.begin() + address);
    }
    return image;
  }

  // Default settings apply unless a test changes them before Connect, or before a later
  // Reconfigure.
  FlashDownloadSettings settings_;
  McuDescription mcu_;
  std::unique_ptr<testsupport::VirtualProbe> probe_;
  testsupport::TempDir dir_{"port_download"};
  testsupport::MessageBoxLog boxes_{dir_.Path()};
};

// Each case gives one erase mode: the three flags as set in the settings, and the line the
// download prints for its erase step.
struct EraseCase {
  const char* name;
  bool full, sectors, none;
  const char* eraseLine;
};

class FlashErase : public DownloadTest, public ::testing::WithParamInterface<EraseCase> {};

TEST_P(FlashErase, ProgramsAndVerifies) {
  const auto& c = GetParam();
  settings_.Erase_Full_Chip = c.full;
  settings_.Erase_Sectios = c.sectors;
  settings_.Do_Not_Erase = c.none;
  Connect("KYRAM1");
  // Two blocks: 0x800 bytes at 0 and 0x123 bytes at 0x1F00. The second ends at 0x2023, inside
  // KYRAM1's 0x4000 bytes.
  auto image = Load({{0x0000, Pattern(0x800, 1)}, {0x1F00, Pattern(0x123, 2)}});
  ASSERT_TRUE(stack.prog->Download(3)) << ::testing::PrintToString(Printed());
  // Only loaded bytes are counted: 0x800 + 0x123 = 2048 + 291 = 2339, not the 16 KiB the checksum
  // covers.
  uint32_t count = 0x800 + 0x123;
  EXPECT_EQ(Printed(), (Lines{"ID Check Done.", c.eraseLine,
                              "Rom Write Done: " + std::to_string(count) + " bytes programmed.\n",
                              "Rom Read Done: " + std::to_string(count) + " bytes read.\n",
                              "Rom Verify Done: " + std::to_string(count) + " bytes Verified.\n",
                              // KYRAM1's 16 KiB of 0xFF with Pattern(0x800, 1) at 0 and
                              // Pattern(0x123, 2) at 0x1F00.
                              "Rom CheckSum : 0x3143 \n"}));
  EXPECT_TRUE(Boxes().empty());
  // Whatever erase mode ran, the whole 16 KiB read back must equal the fill plus both blocks.
  EXPECT_EQ(ReadChip(0x4000), image);
}

// The naming lambda turns each case's name into the test's suffix, as in
// Port/FlashErase.ProgramsAndVerifies/Sectors.
INSTANTIATE_TEST_SUITE_P(
    Port, FlashErase,
    ::testing::Values(EraseCase{"FullChip", true, false, false, "Rom MacroErase Done."},
                      EraseCase{"Sectors", false, true, false, "Rom PageErase Done."},
                      EraseCase{"DoNotErase", false, false, true, "Rom Erase Skipped."},
                      EraseCase{"Default", false, false, false, "Rom Erase Done."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadTest, SectorEraseClearsOnlyThePagesTheCodeNeeds) {
  Connect("KYRAM1");
  auto old = Load({{0, Pattern(0x600, 7)}});
  ASSERT_TRUE(stack.prog->Download(3));
  settings_.Erase_Full_Chip = false;
  settings_.Erase_Sectios = true;
  Reconfigure();
  // Drops the first download's lines, so a failure message shows only the second download's.
  testsupport::ClearPrinted();
  auto block = Pattern(0x20, 9);
  // This block covers 0x1F0 to 0x20F. It crosses from the page at 0 into the page at 0x200, so
  // both pages are erased, while the old bytes at 0x400 to 0x5FF are not touched.
  Load({{0x1F0, block}});
  ASSERT_TRUE(stack.prog->Download(3)) << ::testing::PrintToString(Printed());
  // Pages 0 and 0x200 were erased; the page at 0x400 kept the old program.
  std::vector<uint8_t> want(0x4000, 0xFF);
  std::copy(old.begin() + 0x400, old.begin() + 0x600, want.begin() + 0x400);
  std::copy(block.begin(), block.end(), want.begin() + 0x1F0);
  EXPECT_EQ(ReadChip(0x4000), want);
}

TEST_F(DownloadTest, NoProgramNoVerify) {
  settings_.Program = false;
  settings_.Verify = false;
  Connect("KYRAM1");
  Load({{0, Pattern(16, 1)}});
  EXPECT_TRUE(stack.prog->Download(3));
  EXPECT_EQ(Printed(), (Lines{"ID Check Done.", "Rom MacroErase Done.", "Rom Write Skipped.",
                              "Rom Verify Skipped."}));
  // With program and verify off the chip is still macro-erased, so all 16 KiB read back as 0xFF.
  EXPECT_EQ(ReadChip(0x4000), std::vector<uint8_t>(0x4000, 0xFF));
}

TEST_F(DownloadTest, LockedFlashIsUnlockedAndProgrammed) {
  // --locked starts the probe's chip protected. The download must unlock it and pass a second ID
  // check before it writes.
  Connect("KYRAM1", {"--locked"});
  auto image = Load({{0x100, Pattern(0x300, 3)}});
  ASSERT_TRUE(stack.prog->Download(3)) << ::testing::PrintToString(Printed());
  EXPECT_EQ(Printed(),
            (Lines{"ID Check Done.", "Rom was encrypted.\n",
                   "Probex is unlocking mcu.Please wait for some time!!!\n", "Rom Unlock Done.",
                   "ID Check Done.", "Rom Write Done: 768 bytes programmed.\n",
                   "Rom Read Done: 768 bytes read.\n", "Rom Verify Done: 768 bytes Verified.\n",
                   // KYRAM1's 16 KiB of 0xFF with Pattern(0x300, 3) at 0x100.
                   "Rom CheckSum : 0x4180 \n"}));
  EXPECT_FALSE(ChipLocked());
  // The unlocked chip ends up with the fill plus the 768-byte block at 0x100.
  EXPECT_EQ(ReadChip(0x4000), image);
}

TEST_F(DownloadTest, FlashThatStaysLocked) {
  // With stuck-lock the chip stays protected after the unlock command, and the download fails
  // after the second ID check.
  Connect("KYRAM1", {"--locked", "--fault", "stuck-lock"});
  Load({{0, Pattern(0x40, 3)}});
  EXPECT_FALSE(stack.prog->Download(3));
  EXPECT_EQ(Printed(), (Lines{"ID Check Done.", "Rom was encrypted.\n",
                              "Probex is unlocking mcu.Please wait for some time!!!\n",
                              "Rom Unlock Done.", "ID Check Done.", "Failed to unlock rom."}));
  // The failure also appears as a box. The \\n in the expected text is a literal backslash and n,
  // as the recorded box text holds them.
  EXPECT_EQ(Boxes(), (Lines{"ERROR\tFailed to unlock rom!\\n Please try again!"}));
  EXPECT_TRUE(ChipLocked());
}

// Unlike the flash case, the write comes before the second ID check, and after the checksum a lock
// step runs and reports success.
TEST_F(DownloadTest, LockedMtpIsUnlockedProgrammedAndLockedAgain) {
  // KYRAM3: 8 KiB MTP; the lock bit is bit 7 of the last code byte.
  Connect("KYRAM3", {"--locked"});
  auto program = Pattern(0x2000, 5);
  program[0x1FFF] = 0x7F; // bit 7 clear: the program asks for a protected chip
  Load({{0, program}});
  ASSERT_TRUE(stack.prog->Download(3)) << ::testing::PrintToString(Printed());
  EXPECT_EQ(Printed(),
            (Lines{"ID Check Done.", "Rom was encrypted.\n",
                   "Probex is unlocking mcu.Please wait for some time!!!\n",
                   "Rom Write Done: 8192 bytes programmed.\n", "ID Check Done.",
                   "Rom Read Done: 8192 bytes read.\n", "Rom Verify Done: 8192 bytes Verified.\n",
                   // KYRAM3's 8 KiB: Pattern(0x2000, 5) with its last byte 0xFF (programmed
                   // unprotected, then protected by the lock command).
                   "Rom CheckSum : 0xf0e8 \n", "ID Check Done.", "Encryption was successful."}));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(ChipLocked());
}

TEST_F(DownloadTest, VerifyMismatchShowsSixteenLines) {
  // The expected lines below show the byte at 0x1234 read back with bit 0 flipped. 0x1234 lies
  // inside the block at 0x1000 to 0x17FF.
  Connect("KYRAM1", {"--fault", "corrupt=1234"});
  auto image = Load({{0x1000, Pattern(0x800, 4)}});
  EXPECT_FALSE(stack.prog->Download(3));
  auto lines = Printed();
  // Four lines come before the two failure lines at indexes 4 and 5, followed by sixteen dump
  // lines.
  ASSERT_EQ(lines.size(), 6u + 16) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[4], "Rom Verify Failed at 0x1234");
  EXPECT_EQ(lines[5], "Rom Verify Failed at 0x1234.\n");
  // The dump covers 16 bytes from the failing address. Only the first byte differs, so the other
  // 15 lines show ROM equal to Required, for example lines[7] for 0x1235.
  for (uint32_t i = 0; i < 16; ++i) {
    uint32_t a = 0x1234 + i;
    uint32_t rom = image[a] ^ (i == 0 ? 1 : 0);
    EXPECT_EQ(lines[6 + i], "Contents mismatch at : 0x" + Hex4(a) + "H,(ROM =  0x" + Hex4(rom) +
                                "H ,Required = 0x" + Hex4(image[a]) + "H)! \n");
  }
  EXPECT_EQ(Boxes(), (Lines{"ERROR\tRom Verify Failed at 0x1234"}));
}

TEST_F(DownloadTest, FullImageChecksum) {
  Connect("KYRAM1");
  Load({{0, std::vector<uint8_t>(0x4000, 0xFF)}});
  ASSERT_TRUE(stack.prog->Download(3));
  ASSERT_FALSE(Printed().empty());
  // 16384 bytes of 0xFF sum to 0x3FC000, and the printed checksum is its low 16 bits, 0xC000.
  EXPECT_EQ(Printed().back(), "Rom CheckSum : 0xc000 \n");
}

TEST_F(DownloadTest, EepromFillAfterTheCode) {
  settings_.Erase_Full_Eeprom = true;
  Connect("KYRAM2");
  auto image = Load({{0, Pattern(0x100, 6)}});
  ASSERT_TRUE(stack.prog->Download(3)) << ::testing::PrintToString(Printed());
  EXPECT_EQ(
      Printed(),
      (Lines{"ID Check Done.", "Rom MacroErase Done.", "Rom Write Done: 256 bytes programmed.\n",
             "Rom Read Done: 256 bytes read.\n", "Rom Verify Done: 256 bytes Verified.\n",
             // KYRAM2's 64 KiB of 0xFF with Pattern(0x100, 6) at 0.
             "Rom CheckSum : 0x8080 \n", "ID Check Done.",
             "Eeprom Write Done: 512 bytes programmed.\n",
             "Eeprom was set to be 512 bytes 0xff.\n"}));
  // The fill leaves programming mode entered; leave it before reading.
  EXPECT_TRUE(stack.request->WriteCmd(0xF4, 0x01));
  // The EEPROM is read with its own commands, 0x1B, a 0x1C stream and 0x1D, between 0x00 and 0x01.
  // All 512 bytes must be 0xFF after the fill.
  std::vector<uint8_t> eeprom(512, 0);
  Request* r = stack.request;
  EXPECT_TRUE(r->WriteCmd(0xF4, 0x00));
  EXPECT_TRUE(r->WriteCmd(0xF4, 0x1B));
  EXPECT_TRUE(r->ReadStream(0xF4, 0x1C, eeprom.data(), 0, 512));
  EXPECT_TRUE(r->WriteCmd(0xF4, 0x1D));
  EXPECT_TRUE(r->WriteCmd(0xF4, 0x01));
  EXPECT_EQ(eeprom, std::vector<uint8_t>(512, 0xFF));
}

TEST_F(DownloadTest, CodeTypeNoneStillFillsTheEeprom) {
  settings_.Erase_Full_Eeprom = true;
  McuDescription none;
  Connect("KYRAM2", {}, &none);
  // CodeType 0 is set after Connect, and Reconfigure passes it to the port. LoadCode then refuses
  // even a single byte.
  mcu_.CodeType = 0;
  Reconfigure();
  uint8_t byte = 0;
  EXPECT_FALSE(stack.prog->LoadCode(0, &byte, 1));
  // The download still succeeds: the code steps give way to the message below, and only the EEPROM
  // fill runs.
  EXPECT_TRUE(stack.prog->Download(3));
  EXPECT_EQ(Printed(), (Lines{"No Type is specified in the ini file!!!\n Please Check ini file.",
                              "ID Check Done.", "Eeprom Write Done: 512 bytes programmed.\n",
                              "Eeprom was set to be 512 bytes 0xff.\n"}));
  EXPECT_EQ(Boxes(),
            (Lines{"ERROR\tNo Type is specified in the ini file!!!\\n Please Check ini file."}));
  // As in the test above, the fill leaves programming mode entered, so this command leaves it
  // before TearDown closes the device.
  EXPECT_TRUE(stack.request->WriteCmd(0xF4, 0x01));
}

} // namespace

namespace {

// Converts a steady_clock duration to seconds as a double.
double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// With the probe's USB timing (1 ms per report) a 64 KiB download with erase,
// program, read-back and verify costs little more than the same requests sent
// straight through the request module.
TEST_F(DownloadTest, HostWorkOfA64KiBDownloadStaysSmall) {
  Connect("KYRAM2", {"--usb-timing"});
  const uint32_t size = 0x10000;
  auto program = Pattern(size, 8);
  Request* r = stack.request;
  std::vector<uint8_t> back(size);
  uint8_t reply[4];
  // The best of three rounds each, so that a busy machine does not decide.
  double download = 1e9, transfers = 1e9;
  for (int round = 0; round < 3; ++round) {
    // Load resets the port's images each round, so every round downloads the same 64 KiB.
    Load({{0, program}});
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(stack.prog->Download(3));
    auto t1 = std::chrono::steady_clock::now();
    // These are the same kinds of group 0xF4 requests, sent straight through the request module
    // without the port, from 0x00 to 0x01, for comparison.
    ASSERT_TRUE(r->WriteCmd(0xF4, 0x00));
    ASSERT_TRUE(r->ReadCmd_bytes(0xF4, 0x02, reply, 4));
    ASSERT_TRUE(r->ReadCmd_bytes(0xF4, 0x30, reply, 4));
    ASSERT_TRUE(r->WriteCmd(0xF4, 0x03));
    ASSERT_TRUE(r->WriteCmd(0xF4, 0x06));
    ASSERT_TRUE(r->WriteStream(0xF4, 0x07, program.data(), 0, size));
    ASSERT_TRUE(r->WriteCmd(0xF4, 0x08));
    ASSERT_TRUE(r->WriteCmd(0xF4, 0x09));
    ASSERT_TRUE(r->ReadStream(0xF4, 0x0A, back.data(), 0, size));
    ASSERT_TRUE(r->WriteCmd(0xF4, 0x0B));
    ASSERT_TRUE(r->WriteCmd(0xF4, 0x01));
    auto t2 = std::chrono::steady_clock::now();
    // The read-back confirms that the direct write also landed, so both halves of each round did
    // real transfers.
    EXPECT_EQ(back, program);
    download = std::min(download, Seconds(t1 - t0));
    transfers = std::min(transfers, Seconds(t2 - t1));
  }
  // Host work is the download's extra time relative to the direct requests. For example, 1.05 s
  // against 1.00 s gives 5 %, the most the check below allows.
  double overhead = (download - transfers) / transfers * 100;
  std::printf("64 KiB download: %.3f s; the same requests alone: %.3f s; host work %.2f %%\n",
              download, transfers, overhead);
  // The properties go into gtest's report file, in whole milliseconds.
  RecordProperty("download_ms", static_cast<int>(download * 1000));
  RecordProperty("transfers_ms", static_cast<int>(transfers * 1000));
  EXPECT_LE(overhead, 5.0);
}

} // namespace
