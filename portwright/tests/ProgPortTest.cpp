// The programming port's sequences against a recording stand-in for the
// request module that plays a small chip: the exact requests sent, the
// printed lines and the message boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Display.h"
#include "HexText.h"
#include "MessageBoxLog.h"
#include "Ports.h"
#include "PrintedLines.h"
#include "Request.h"
#include "TempDir.h"

namespace {

using testsupport::ClearPrinted;
using testsupport::Hex;
using testsupport::Lines;
using testsupport::Printed;

// A chip behind the request module: code memory with page erase, EEPROM, an
// identifier and a lock flag. Every request is recorded as text.
class FakeChip final : public Request {
public:
  // Code and EEPROM both start at 0xFF, and code reads and writes go through at(), so an address
  // past the end throws.
  explicit FakeChip(uint32_t codeSize, uint32_t eepromSize = 512)
      : code(codeSize, 0xFF), eeprom(eepromSize, 0xFF) {}

  std::vector<std::string> calls;
  std::vector<uint8_t> code, eeprom;
  // Equal to the Mcu default identifier, so the identifier check passes unless a test changes it.
  uint32_t progId = 0x12345678;
  bool locked = false;
  bool unlockWorks = true;
  // The lock byte's address is low | high << 8, and lockBit is the bit within it whose programmed
  // value set unlocks the chip.
  uint8_t lockBit = 0, lockAddressLow = 0, lockAddressHigh = 0;
  uint32_t sectionSize = 512;
  // ReadStream returns this code byte XORed with 0xFF, giving exactly one mismatch.
  int corruptAt = -1;               // code address that reads back inverted
  // With this set, reads succeed but whatever the buffer held before stays.
  bool readsDeliverNothing = false; // reads succeed without writing the buffer
  // Cleared on its first match, so only one request fails and later ones, such as the closing F4
  // 01, still succeed.
  std::string failOn;               // the first call with this text fails

  bool Record(const std::string& call) {
    calls.push_back(call);
    if (!failOn.empty() && call == failOn) {
      failOn.clear();
      return false;
    }
    return true;
  }

  bool SetRequestWaitTime(int32_t) override { return true; }
  bool ResetRequest() override { return true; }
  int32_t GetLastError() override { return 0; }
  bool Request_DeviceInit(LLDevice*) override { return true; }
  // Command 0x07 ANDs into code, so a byte can only lose bits until it is erased. Every other
  // stream overwrites EEPROM bytes.
  bool WriteStream(uint32_t g, uint32_t c, const uint8_t* buffer, uint32_t address,
                   uint32_t length) override {
    if (!Record("WriteStream " + Hex(g) + " " + Hex(c) + " " + Hex(address, 4) + "+" +
                Hex(length, 4)))
      return false;
    for (uint32_t i = 0; i < length; ++i) {
      if (c == 0x07)
        code.at(address + i) &= buffer[i]; // flash programming only clears bits
      else
        eeprom.at(address + i) = buffer[i]; // EEPROM bytes are rewritten whole
    }
    // A block that covers the lock address with lockBit set in the source unlocks the chip. At
    // 0x1F00 bit 3, 0xFF unlocks and 0xF7 does not. The test looks at the buffer, not at the ANDed
    // result.
    if (c == 0x07 && address + length > LockAddress() && address <= LockAddress() &&
        (buffer[LockAddress() - address] >> lockBit & 1))
      locked = false;
    return true;
  }
  bool WriteCmd_bytes(uint32_t g, uint32_t c, const uint8_t* bytes, uint32_t count) override {
    std::string text = "WriteCmd_bytes " + Hex(g) + " " + Hex(c);
    for (uint32_t i = 0; i < count; ++i)
      text.append(" ").append(Hex(bytes[i]));
    if (!Record(text))
      return false;
    // F4 04 carries the page address low byte first and erases sectionSize bytes from there,
    // clipped to the code end. For example, 00 02 00 00 erases 0x200 to 0x3FF.
    if (g == 0xF4 && c == 0x04) {
      uint32_t page = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
      for (uint32_t i = 0; i < sectionSize && page + i < code.size(); ++i)
        code[page + i] = 0xFF;
    }
    return true;
  }
  bool WriteCmd_statcode(uint32_t g, uint32_t c, const uint16_t*) override {
    return Record("WriteCmd_statcode " + Hex(g) + " " + Hex(c));
  }
  bool WriteCmd(uint32_t g, uint32_t c) override {
    if (!Record("WriteCmd " + Hex(g) + " " + Hex(c)))
      return false;
    // F4 03 erases all code but unlocks only while unlockWorks holds. F4 31 sets the lock.
    if (g == 0xF4 && c == 0x03) {
      std::fill(code.begin(), code.end(), 0xFF);
      if (unlockWorks)
        locked = false;
    }
    if (g == 0xF4 && c == 0x31)
      locked = true;
    return true;
  }
  bool ReadStream(uint32_t g, uint32_t c, uint8_t* buffer, uint32_t address,
                  uint32_t length) override {
    if (!Record("ReadStream " + Hex(g) + " " + Hex(c) + " " + Hex(address, 4) + "+" +
                Hex(length, 4)))
      return false;
    if (readsDeliverNothing)
      return true;
    // Command 0x0A reads code and every other read stream reads EEPROM.
    auto& mem = c == 0x0A ? code : eeprom;
    for (uint32_t i = 0; i < length; ++i)
      buffer[i] = mem.at(address + i) ^ (int(address + i) == corruptAt ? 0xFF : 0);
    return true;
  }
  // Unlike the debug chip's log, this text has no count. F4 02 returns the identifier most
  // significant byte first. F4 30 returns the lock flag, bit, address low and address high.
  bool ReadCmd_bytes(uint32_t g, uint32_t c, uint8_t* buffer, uint32_t count) override {
    if (!Record("ReadCmd_bytes " + Hex(g) + " " + Hex(c)))
      return false;
    if (g == 0xF4 && c == 0x02 && count == 4) {
      buffer[0] = progId >> 24, buffer[1] = progId >> 16, buffer[2] = progId >> 8,
      buffer[3] = progId;
    } else if (g == 0xF4 && c == 0x30 && count == 4) {
      buffer[0] = locked, buffer[1] = lockBit, buffer[2] = lockAddressLow,
      buffer[3] = lockAddressHigh;
    }
    return true;
  }
  bool ReadCmd_statcode(uint32_t, uint32_t, uint16_t*) override { return true; }
  bool ReadCmd(uint32_t, uint32_t) override { return true; }
  void ResetWRUnitSize(uint32_t) override {}
  // Progress is fixed at 50, so the forwarding loop always has a value to pass on.
  uint8_t GetBGTaskProgress() override { return 50; }

  uint32_t LockAddress() const { return lockAddressLow | lockAddressHigh << 8; }
};

// These defaults are passed through Configure. codeSize 0x4000 matches the usual FakeChip(0x4000).
struct Mcu {
  int32_t codeType = 1, optionType = 0, progId = 0x12345678, alignMode = 0, sectionSize = 512,
          codeSize = 0x4000, eepromSize = 512, romDefault = 0xFF;
};

class ProgPortTest : public ::testing::Test {
protected:
  void SetUp() override {
    ClearPrinted();
    portwright::Display::Instance().SetMessagePrinter(testsupport::RecordingPrinter);
    // Full chip erase is the default, so tests that set no erase option get the F4 03 erase.
    settings.Erase_Full_Chip = true;
  }

  void Configure(FakeChip& chip, const Mcu& m = {}) {
    // Copied into the chip so that its page erase clears the same size the port assumes.
    chip.sectionSize = static_cast<uint32_t>(m.sectionSize);
    init().SetRequestModule(&chip);
    init().Configure(&settings, m.codeType, m.optionType, 0x55, m.progId, 4, m.alignMode,
                     m.sectionSize, 256, m.codeSize, 128, m.eepromSize, m.romDefault);
  }
  Lines Boxes() { return boxes_.Boxes(); }
  // Byte i is the low byte of i*7+1, so programmed and read-back bytes differ from the 0xFF fill.
  static std::vector<uint8_t> Program(size_t n) {
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i)
      p[i] = static_cast<uint8_t>(i * 7 + 1);
    return p;
  }
  static portwright::Deviceinit& init() { return portwright::Deviceinit::Instance(); }
  static portwright::Prog& prog() { return portwright::Prog::Instance(); }

  FlashDownloadSettings settings;
  testsupport::TempDir dir_{"port_prog"};
  testsupport::MessageBoxLog boxes_{dir_.Path()};
};

// Even with programming and verify off, the frame still sends the identifier read, the lock query,
// the full erase and the closing F4 01.
TEST_F(ProgPortTest, SkippedProgramAndVerifySendOnlyTheFrame) {
  settings.Program = false;
  settings.Verify = false;
  FakeChip chip(0x4000);
  Configure(chip);
  auto p = Program(16);
  ASSERT_TRUE(prog().LoadCode(0, p.data(), 16));
  EXPECT_TRUE(prog().Download(3));
  EXPECT_EQ(chip.calls, (Lines{"WriteCmd F4 00", "ReadCmd_bytes F4 02", "ReadCmd_bytes F4 30",
                               "WriteCmd F4 03", "WriteCmd F4 01"}));
  EXPECT_EQ(Printed(), (Lines{"ID Check Done.", "Rom MacroErase Done.", "Rom Write Skipped.",
                              "Rom Verify Skipped."}));
  EXPECT_FALSE(prog().LastFailure());
}

struct EraseCase {
  const char* name;
  bool full, sectors, none;
  std::vector<std::pair<uint32_t, uint32_t>> blocks;
  std::vector<std::string> eraseCalls;
  const char* message;
};

class EraseModes : public ProgPortTest, public ::testing::WithParamInterface<EraseCase> {};

// Blocks are loaded from the same offsets of p, so chip.code[i] == p[i] shows that nothing erased
// after programming. lines[1] is the line after "ID Check Done.".
TEST_P(EraseModes, ErasesWhatTheSettingsSay) {
  const auto& c = GetParam();
  settings.Erase_Full_Chip = c.full;
  settings.Erase_Sectios = c.sectors;
  settings.Do_Not_Erase = c.none;
  FakeChip chip(0x4000);
  Configure(chip);
  auto p = Program(0x4000);
  for (auto [a, n] : c.blocks)
    ASSERT_TRUE(prog().LoadCode(a, p.data() + a, n));
  ASSERT_TRUE(prog().Download(3));
  Lines erases;
  for (const auto& call : chip.calls)
    if (call.rfind("WriteCmd F4 03", 0) == 0 || call.rfind("WriteCmd_bytes F4 04", 0) == 0)
      erases.push_back(call);
  EXPECT_EQ(erases, c.eraseCalls);
  Lines lines = Printed();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], c.message);
  for (auto [a, n] : c.blocks)
    for (uint32_t i = a; i < a + n; ++i)
      ASSERT_EQ(chip.code[i], p[i]) << i;
}

// NoOption still erases the whole chip but prints "Rom Erase Done.". TwoPages: 0x1F0+0x20 crosses
// 0x200, so pages 0 and 0x200 are erased. SharedPageTwice: 0x3000 and 0x3100 lie in the same
// 512-byte page, which is erased once per range, and both blocks still read back intact, so every
// erase comes before the writes.
INSTANTIATE_TEST_SUITE_P(
    Prog, EraseModes,
    ::testing::Values(
        EraseCase{"FullChip",
                  true,
                  false,
                  false,
                  {{0, 0x100}},
                  {"WriteCmd F4 03"},
                  "Rom MacroErase Done."},
        EraseCase{
            "NoOption", false, false, false, {{0, 0x100}}, {"WriteCmd F4 03"}, "Rom Erase Done."},
        EraseCase{"DoNotErase", false, false, true, {{0, 0x100}}, {}, "Rom Erase Skipped."},
        EraseCase{"OnePage",
                  false,
                  true,
                  false,
                  {{0, 0x200}},
                  {"WriteCmd_bytes F4 04 00 00 00 00"},
                  "Rom PageErase Done."},
        EraseCase{"TwoPages",
                  false,
                  true,
                  false,
                  {{0x1F0, 0x20}},
                  {"WriteCmd_bytes F4 04 00 00 00 00", "WriteCmd_bytes F4 04 00 02 00 00"},
                  "Rom PageErase Done."},
        EraseCase{"SharedPageTwice",
                  false,
                  true,
                  false,
                  {{0x3000, 4}, {0x3100, 4}},
                  {"WriteCmd_bytes F4 04 00 30 00 00", "WriteCmd_bytes F4 04 00 30 00 00"},
                  "Rom PageErase Done."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgPortTest, SectorEraseWithoutPageSizeFails) {
  settings.Erase_Full_Chip = false;
  settings.Erase_Sectios = true;
  FakeChip chip(0x4000);
  Mcu m;
  // A page size of 0 with sector erase fails after the identifier check, and the frame is still
  // closed with F4 01.
  m.sectionSize = 0;
  Configure(chip, m);
  auto p = Program(16);
  prog().LoadCode(0, p.data(), 16);
  EXPECT_FALSE(prog().Download(3));
  EXPECT_EQ(Printed(), (Lines{"ID Check Done.", "Rom Erase Failed."}));
  EXPECT_EQ(chip.calls.back(), "WriteCmd F4 01");
  EXPECT_EQ(prog().LastFailure().kind, portwright::Failure::Erase);
}

TEST_F(ProgPortTest, LoadCodeBounds) {
  FakeChip chip(0x4000);
  Configure(chip);
  auto p = Program(16);
  // 0x3FF0+16 ends exactly at 0x4000. One byte later overruns and is refused, and with code type 0
  // there is no area to load into.
  EXPECT_TRUE(prog().LoadCode(0x4000 - 16, p.data(), 16));
  EXPECT_FALSE(prog().LoadCode(0x4000 - 15, p.data(), 16));
  Mcu none;
  none.codeType = 0;
  Configure(chip, none);
  EXPECT_FALSE(prog().LoadCode(0, p.data(), 16));
}

TEST_F(ProgPortTest, VerifyMismatchPrintsSixteenLines) {
  FakeChip chip(0x4000);
  chip.corruptAt = 0x1234;
  Configure(chip);
  auto p = Program(0x2000);
  prog().LoadCode(0, p.data(), 0x2000);
  EXPECT_FALSE(prog().Download(3));
  Lines lines = Printed();
  // Four lines come before verify: identifier, erase, write, read. Then come two failure lines and
  // 16 mismatch lines from 0x1234 onward, where only the first byte actually differs.
  ASSERT_EQ(lines.size(), 4u + 2 + 16);
  EXPECT_EQ(lines[4], "Rom Verify Failed at 0x1234");
  EXPECT_EQ(lines[5], "Rom Verify Failed at 0x1234.\n");
  for (uint32_t i = 0; i < 16; ++i) {
    uint32_t a = 0x1234 + i;
    uint32_t rom = p[a] ^ (i == 0 ? 0xFF : 0);
    char want[128];
    std::snprintf(want, sizeof want,
                  "Contents mismatch at : 0x%04xH,(ROM =  0x%04xH ,Required = 0x%04xH)! \n", a, rom,
                  p[a]);
    EXPECT_EQ(lines[6 + i], want);
  }
  EXPECT_EQ(Boxes(), (Lines{"ERROR\tRom Verify Failed at 0x1234"}));
  EXPECT_EQ(prog().LastFailure().kind, portwright::Failure::Verify);
  EXPECT_EQ(prog().LastFailure().value, 0x1234u);
}

TEST_F(ProgPortTest, MismatchLinesStopAtTheImageEnd) {
  FakeChip chip(0x4000);
  chip.corruptAt = 0x3FFC;
  Configure(chip);
  auto p = Program(0x4000);
  prog().LoadCode(0, p.data(), 0x4000);
  EXPECT_FALSE(prog().Download(3));
  Lines lines = Printed();
  // From 0x3FFC only four lines fit before the 0x4000 image end.
  ASSERT_EQ(lines.size(), 4u + 2 + 4);
  EXPECT_EQ(lines.back().substr(0, 31), "Contents mismatch at : 0x3fffH,");
}

struct ChecksumCase {
  uint32_t size;
  uint32_t loaded;
  const char* line;
};
class Checksums : public ProgPortTest, public ::testing::WithParamInterface<ChecksumCase> {};

// The sum covers the whole image, fill included, kept to 16 bits. 256 bytes of 0xFF give 0xFF00,
// and 0x10000 bytes of 0xFF give 0xFF0000, which prints as 0x0000.
TEST_P(Checksums, SumsTheWholeImage) {
  FakeChip chip(GetParam().size);
  Mcu m;
  m.codeSize = static_cast<int32_t>(GetParam().size);
  Configure(chip, m);
  std::vector<uint8_t> ff(GetParam().loaded, 0xFF);
  prog().LoadCode(0, ff.data(), GetParam().loaded);
  ASSERT_TRUE(prog().Download(3));
  Lines lines = Printed();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), GetParam().line);
}
INSTANTIATE_TEST_SUITE_P(Prog, Checksums,
                         ::testing::Values(ChecksumCase{256, 256, "Rom CheckSum : 0xff00 \n"},
                                           ChecksumCase{0x10000, 16, "Rom CheckSum : 0x0000 \n"}));

// The lock query sees the lock, and the F4 03 erase clears it. The identifier is checked again
// before writing, reading and verifying.
TEST_F(ProgPortTest, LockedFlashIsUnlockedAndProgrammed) {
  FakeChip chip(0x4000);
  chip.locked = true;
  Configure(chip);
  auto p = Program(64);
  prog().LoadCode(0, p.data(), 64);
  EXPECT_TRUE(prog().Download(3));
  EXPECT_EQ(Printed(),
            (Lines{"ID Check Done.", "Rom was encrypted.\n",
                   "Probex is unlocking mcu.Please wait for some time!!!\n", "Rom Unlock Done.",
                   "ID Check Done.", "Rom Write Done: 64 bytes programmed.\n",
                   "Rom Read Done: 64 bytes read.\n", "Rom Verify Done: 64 bytes Verified.\n",
                   "Rom CheckSum : 0x9ca0 \n"}));
  EXPECT_FALSE(chip.locked);
  EXPECT_TRUE(std::equal(p.begin(), p.end(), chip.code.begin()));
}

TEST_F(ProgPortTest, FlashThatStaysLockedFails) {
  FakeChip chip(0x4000);
  chip.locked = true;
  // The erase leaves the chip locked, so the download stops with StillLocked but still sends F4
  // 01. The printed line and the box text differ.
  chip.unlockWorks = false;
  Configure(chip);
  auto p = Program(64);
  prog().LoadCode(0, p.data(), 64);
  EXPECT_FALSE(prog().Download(3));
  EXPECT_EQ(Printed().back(), "Failed to unlock rom.");
  EXPECT_EQ(Boxes(), (Lines{"ERROR\tFailed to unlock rom!\\n Please try again!"}));
  EXPECT_EQ(chip.calls.back(), "WriteCmd F4 01");
  EXPECT_EQ(prog().LastFailure().kind, portwright::Failure::StillLocked);
}

TEST_F(ProgPortTest, LockedMtpIsUnlockedProgrammedAndLockedAgain) {
  FakeChip chip(0x2000);
  chip.locked = true;
  // The lock byte is at 0x1F00, bit 3.
  chip.lockBit = 3;
  chip.lockAddressLow = 0x00;
  chip.lockAddressHigh = 0x1F; // 0x1F00
  Mcu m;
  m.codeType = 2;
  m.codeSize = 0x2000;
  Configure(chip, m);
  auto p = Program(0x2000);
  p[0x1F00] = 0xF7; // the program asks for protection: bit 3 clear
  prog().LoadCode(0, p.data(), 0x2000);
  EXPECT_TRUE(prog().Download(3));
  EXPECT_TRUE(chip.locked);
  // For this MTP chip the unlock comes from the write itself, so "Rom Write Done" comes before the
  // second identifier check. lines[7] is not checked.
  Lines want{"ID Check Done.",
             "Rom was encrypted.\n",
             "Probex is unlocking mcu.Please wait for some time!!!\n",
             "Rom Write Done: 8192 bytes programmed.\n",
             "ID Check Done.",
             "Rom Read Done: 8192 bytes read.\n",
             "Rom Verify Done: 8192 bytes Verified.\n"};
  Lines lines = Printed();
  ASSERT_GE(lines.size(), want.size() + 3);
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 7), want);
  EXPECT_EQ(lines[8], "ID Check Done.");
  EXPECT_EQ(lines[9], "Encryption was successful.");
  EXPECT_EQ(chip.code[0x1F00], 0xFF); // programmed unprotected, then locked by command
  EXPECT_EQ(chip.calls.back(), "WriteCmd F4 01");
}

// An MTP chip locked by one download and unlocked before the next: the next
// image asks for no protection, so the chip must stay unlocked.
TEST_F(ProgPortTest, RelockIsDecidedByThisDownloadsImage) {
  FakeChip chip(0x2000);
  chip.locked = true;
  chip.lockBit = 3;
  chip.lockAddressHigh = 0x1F; // 0x1F00
  Mcu m;
  m.codeType = 2;
  m.codeSize = 0x2000;
  Configure(chip, m);
  auto p = Program(0x2000);
  p[0x1F00] = 0xF7; // protection asked for
  prog().LoadCode(0, p.data(), 0x2000);
  ASSERT_TRUE(prog().Download(3));
  ASSERT_TRUE(chip.locked);

  chip.locked = false; // unlocked in between, the same connection
  std::fill(chip.code.begin(), chip.code.end(), 0xFF);
  // ClearImages is needed first, or the first image's 0x1F00 byte would still ask for protection.
  ASSERT_TRUE(prog().ClearImages());
  auto q = Program(64);
  prog().LoadCode(0, q.data(), 64);
  chip.calls.clear();
  ClearPrinted();
  EXPECT_TRUE(prog().Download(3));
  EXPECT_FALSE(chip.locked);
  // The second image is 64 bytes and never reaches 0x1F00, so no lock command is sent.
  EXPECT_EQ(std::count(chip.calls.begin(), chip.calls.end(), "WriteCmd F4 31"), 0);
  Lines lines = Printed();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Encryption was successful."), 0);
}

TEST_F(ProgPortTest, MtpLockByteOutsideTheImageIsNotTouched) {
  FakeChip chip(0x2000);
  chip.locked = true;
  // 0x4000 is past the 0x2000 code image, so no written block can set the lock bit.
  chip.lockAddressHigh = 0x40; // 0x4000, beyond the 8 KiB image
  Mcu m;
  m.codeType = 2;
  m.codeSize = 0x2000;
  Configure(chip, m);
  auto p = Program(32);
  prog().LoadCode(0, p.data(), 32);
  // The stand-in stays locked: nothing in the image can clear the bit.
  EXPECT_FALSE(prog().Download(3));
  // The MTP path words the failure "Rom Unlock failed.", not the flash path's "Failed to unlock
  // rom.".
  EXPECT_EQ(Printed().back(), "Rom Unlock failed.");
  EXPECT_EQ(Boxes(), (Lines{"ERROR\tFailed to unlock rom!\\n Please try again!"}));
}

TEST_F(ProgPortTest, WrongIdentifierStopsBeforeTheLockQuery) {
  FakeChip chip(0x4000);
  chip.progId = 0xAB;
  Configure(chip);
  auto p = Program(16);
  prog().LoadCode(0, p.data(), 16);
  EXPECT_FALSE(prog().Download(3));
  // The identifier is printed as four hex digits after a leading space. The lock query is skipped,
  // but F4 01 is sent.
  EXPECT_EQ(Printed(), (Lines{" ID Check Failed.\n Device ID is  0x00AB"}));
  EXPECT_EQ(Boxes(), (Lines{"ERROR\t ID Check Failed.\\n Device ID is  0x00AB"}));
  EXPECT_EQ(prog().LastFailure().kind, portwright::Failure::ChipId);
  EXPECT_EQ(prog().LastFailure().value, 0xABu);
  EXPECT_EQ(chip.calls, (Lines{"WriteCmd F4 00", "ReadCmd_bytes F4 02", "WriteCmd F4 01"}));
}

TEST_F(ProgPortTest, FailedTransferIsAConnectionProblem) {
  FakeChip chip(0x4000);
  // This fails the one program stream of the 16 loaded bytes. The failure is reported as a
  // connection problem of kind Program.
  chip.failOn = "WriteStream F4 07 0000+0010";
  Configure(chip);
  auto p = Program(16);
  prog().LoadCode(0, p.data(), 16);
  EXPECT_FALSE(prog().Download(3));
  Lines lines = Printed();
  EXPECT_EQ(Lines(lines.end() - 2, lines.end()),
            (Lines{"Rom Write Failed.", "Please Check Connection!!!"}));
  EXPECT_EQ(Boxes(), (Lines{"ERROR\tPlease Check Connection!!!"}));
  EXPECT_EQ(prog().LastFailure().kind, portwright::Failure::Program);
  EXPECT_EQ(chip.calls.back(), "WriteCmd F4 01");
}

// Nothing written to the code image: nothing is sent at all (an erase would
// destroy the chip's program and the write would then be blamed on the
// connection).
struct EmptyCase {
  const char* name;
  int32_t codeType;
  int32_t kind;
  bool locked;
};
class EmptyImage : public ProgPortTest, public ::testing::WithParamInterface<EmptyCase> {};

// The byte at 0x100 would be lost by any erase. No request at all is sent for either kind, locked
// or not.
TEST_P(EmptyImage, FailsBeforeTouchingTheChip) {
  FakeChip chip(0x2000);
  chip.locked = GetParam().locked;
  chip.lockAddressHigh = 0x1F;
  chip.code[0x100] = 0x5A; // what the chip holds stays
  Mcu m;
  m.codeType = GetParam().codeType;
  m.codeSize = 0x2000;
  Configure(chip, m);
  EXPECT_FALSE(prog().Download(GetParam().kind));
  EXPECT_TRUE(chip.calls.empty());
  EXPECT_EQ(chip.code[0x100], 0x5A);
  EXPECT_EQ(Printed(), (Lines{"Rom image is empty: nothing to program."}));
  EXPECT_EQ(Boxes(), (Lines{"ERROR\tRom image is empty: nothing to program."}));
  EXPECT_EQ(prog().LastFailure().kind, portwright::Failure::EmptyImage);
}

INSTANTIATE_TEST_SUITE_P(Prog, EmptyImage,
                         ::testing::Values(EmptyCase{"FlashFull", 1, 3, false},
                                           EmptyCase{"FlashLocked", 1, 3, true},
                                           EmptyCase{"FlashSimple", 1, 2, false},
                                           EmptyCase{"MtpFull", 2, 3, false},
                                           EmptyCase{"MtpLocked", 2, 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A repeated download without clearing the images: the read-back of the
// first must not verify the second when the second read delivers nothing.
TEST_F(ProgPortTest, EarlierReadBackNeverVerifiesALaterDownload) {
  FakeChip chip(0x4000);
  Configure(chip);
  auto p = Program(256);
  prog().LoadCode(0, p.data(), 256);
  ASSERT_TRUE(prog().Download(3));
  chip.readsDeliverNothing = true;
  ClearPrinted();
  // The verify fails at 0, the first loaded byte, so none of the first download's read-back is
  // reused.
  EXPECT_FALSE(prog().Download(3));
  EXPECT_EQ(prog().LastFailure().kind, portwright::Failure::Verify);
  EXPECT_EQ(prog().LastFailure().value, 0u);
}

// Configure before SetRequestModule leaves the model without a probe.
TEST_F(ProgPortTest, DownloadWithoutARequestModuleFails) {
  init().SetRequestModule(nullptr);
  init().Configure(&settings, 1, 0, 0x55, 0x12345678, 4, 0, 512, 256, 0x4000, 128, 512, 0xFF);
  auto p = Program(16);
  // Loading works without a probe, but both download kinds fail and print nothing.
  EXPECT_TRUE(prog().LoadCode(0, p.data(), 16));
  EXPECT_FALSE(prog().Download(3));
  EXPECT_FALSE(prog().Download(2));
  EXPECT_TRUE(Printed().empty());
}

TEST_F(ProgPortTest, SimpleDownloadUsesSpans) {
  FakeChip chip(0x4000);
  Configure(chip);
  auto p = Program(0x4000);
  prog().LoadCode(0x10, p.data(), 4);
  prog().LoadCode(0x100, p.data(), 4);
  EXPECT_TRUE(prog().Download(2));
  // Kind 2 skips the lock query and sends one span from 0x10 to 0x104, which is 0xF4 bytes
  // covering both blocks and the gap.
  EXPECT_EQ(chip.calls,
            (Lines{"WriteCmd F4 00", "ReadCmd_bytes F4 02", "WriteCmd F4 03", "WriteCmd F4 06",
                   "WriteStream F4 07 0010+00F4", "WriteCmd F4 08", "WriteCmd F4 09",
                   "ReadStream F4 0A 0010+00F4", "WriteCmd F4 0B", "WriteCmd F4 01"}));
}

TEST_F(ProgPortTest, EepromFill) {
  settings.Erase_Full_Eeprom = true;
  FakeChip chip(0x4000, 512);
  std::fill(chip.eeprom.begin(), chip.eeprom.end(), 0x00);
  Mcu m;
  m.codeType = 0;
  // Code type 0 prints and boxes the missing-type error but still fills all 512 EEPROM bytes with
  // 0xFF.
  Configure(chip, m);
  // A chip without code type still fills the EEPROM.
  EXPECT_TRUE(prog().Download(3));
  EXPECT_EQ(Printed(), (Lines{"No Type is specified in the ini file!!!\n Please Check ini file.",
                              "ID Check Done.", "Eeprom Write Done: 512 bytes programmed.\n",
                              "Eeprom was set to be 512 bytes 0xff.\n"}));
  EXPECT_EQ(Boxes(),
            (Lines{"ERROR\tNo Type is specified in the ini file!!!\\n Please Check ini file."}));
  EXPECT_EQ(chip.eeprom, std::vector<uint8_t>(512, 0xFF));
}

TEST_F(ProgPortTest, EepromStepOffSendsNothing) {
  settings.Erase_Full_Eeprom = false;
  FakeChip chip(0x4000);
  Mcu m;
  m.codeType = 0;
  Configure(chip, m);
  // With the EEPROM step off and no code area, kind 3 succeeds without a request, while kind 2
  // fails.
  EXPECT_TRUE(prog().Download(3));
  EXPECT_TRUE(chip.calls.empty());
  // Without a code loader the simple download refuses.
  EXPECT_FALSE(prog().Download(2));
  EXPECT_TRUE(chip.calls.empty());
}

TEST_F(ProgPortTest, ConfigureBuildsTheModel) {
  FakeChip chip(0x10000);
  Mcu m;
  m.codeType = 2;
  m.romDefault = 0x00;
  m.codeSize = 0x10000;
  init().SetRequestModule(&chip);
  // A breakpoint count of 4 gives five slots, for indexes 0 to 4, and code type 2 builds an MTP
  // area.
  DeviceContext* c = init().Configure(&settings, 2, 0, 1, 2, 4, 0, 512, 256, 0x10000, 0, 16, 0);
  ASSERT_TRUE(c && c->codeArea);
  EXPECT_EQ(c->breakpoints.size(), 5u);
  // The image reads 0xFF even though the last argument is 0.
  EXPECT_EQ(c->codeArea->required.Data()[0x1234], 0xFF);
  EXPECT_TRUE(c->codeArea->required.Ranges().empty());
  EXPECT_TRUE(dynamic_cast<portwright::MTP*>(c->codeArea.get()));
  EXPECT_FALSE(c->optionFirst);
  EXPECT_TRUE(init().SetPower(2));
  EXPECT_TRUE(init().SetClock(1));
  EXPECT_TRUE(init().SoftReset());
  EXPECT_TRUE(init().ResetAndRun());
  // Power and clock send a one-byte payload, while the two resets are bare F3 commands.
  EXPECT_EQ(chip.calls, (Lines{"WriteCmd_bytes F3 02 02", "WriteCmd_bytes F3 04 01",
                               "WriteCmd F3 01", "WriteCmd F3 03"}));
}

// Each transfer slot of a programmable area: its requests in order, the
// refusal of an empty image, and the stop at the first failed request.
struct TransferCase {
  const char* name;
  // A member pointer, so one test body runs each transfer of a Rom.
  bool (portwright::Rom::*transfer)();
  bool refusesEmpty;
  bool ignoresFailure;
  Lines calls; // with two written ranges, 0x10+4 and 0x20+2
};
class RomTransfers : public ::testing::TestWithParam<TransferCase> {};

// Three runs of each transfer: with two ranges; with an empty image, which is refused or sent
// unchanged; and failing at the first stream, after which nothing more is sent.
TEST_P(RomTransfers, SendTheirRequestsInOrder) {
  const auto& c = GetParam();
  const uint8_t bytes[4] = {1, 2, 3, 4};
  {
    FakeChip chip(0x100);
    // A Rom built directly with code size 0x100 and fill 0xFF, bypassing Configure.
    portwright::Rom area(&chip, &probe::kCodeArea, 0x100, 0xFF, 0);
    area.required.Write(0x10, bytes, 4);
    area.required.Write(0x20, bytes, 2);
    EXPECT_TRUE((area.*c.transfer)());
    EXPECT_EQ(chip.calls, c.calls);
  }
  {
    FakeChip chip(0x100);
    portwright::Rom area(&chip, &probe::kCodeArea, 0x100, 0xFF, 0);
    if (c.refusesEmpty) {
      EXPECT_FALSE((area.*c.transfer)());
      EXPECT_TRUE(chip.calls.empty());
    } else {
      EXPECT_TRUE((area.*c.transfer)());
      EXPECT_EQ(chip.calls, c.calls);
    }
  }
  {
    FakeChip chip(0x100);
    portwright::Rom area(&chip, &probe::kCodeArea, 0x100, 0xFF, 0);
    area.required.Write(0x10, bytes, 4);
    area.required.Write(0x20, bytes, 2);
    auto firstStream = std::find_if(c.calls.begin(), c.calls.end(), [](const std::string& s) {
      return s.find("Stream") != std::string::npos;
    });
    ASSERT_NE(firstStream, c.calls.end());
    // Failing the first stream must end the list right there, so the closing command is never
    // sent.
    chip.failOn = *firstStream;
    EXPECT_EQ((area.*c.transfer)(), c.ignoresFailure);
    EXPECT_EQ(chip.calls, Lines(c.calls.begin(), firstStream + 1));
  }
}

using portwright::Rom;
// The span runs from 0x10 to 0x22, which is 0x12 bytes covering both ranges and the gap, while the
// whole transfers send all 0x100 bytes. The debug variants use group F5. DebugReadWhole and
// DebugFetchWhole run on an empty image, and DebugFetchWhole also reports success when its stream
// fails.
INSTANTIATE_TEST_SUITE_P(
    Prog, RomTransfers,
    ::testing::Values(
        TransferCase{"WriteRanges",
                     &Rom::WriteRanges,
                     true,
                     false,
                     {"WriteCmd F4 06", "WriteStream F4 07 0010+0004",
                      "WriteStream F4 07 0020+0002", "WriteCmd F4 08"}},
        TransferCase{"WriteSpan",
                     &Rom::WriteSpan,
                     true,
                     false,
                     {"WriteCmd F4 06", "WriteStream F4 07 0010+0012", "WriteCmd F4 08"}},
        TransferCase{"WriteWhole",
                     &Rom::WriteWhole,
                     true,
                     false,
                     {"WriteCmd F4 06", "WriteStream F4 07 0000+0100", "WriteCmd F4 08"}},
        TransferCase{"ReadRanges",
                     &Rom::ReadRanges,
                     true,
                     false,
                     {"WriteCmd F4 09", "ReadStream F4 0A 0010+0004", "ReadStream F4 0A 0020+0002",
                      "WriteCmd F4 0B"}},
        TransferCase{"ReadSpan",
                     &Rom::ReadSpan,
                     true,
                     false,
                     {"WriteCmd F4 09", "ReadStream F4 0A 0010+0012", "WriteCmd F4 0B"}},
        TransferCase{"ReadWhole",
                     &Rom::ReadWhole,
                     true,
                     false,
                     {"WriteCmd F4 09", "ReadStream F4 0A 0000+0100", "WriteCmd F4 0B"}},
        TransferCase{"DebugWriteRanges",
                     &Rom::DebugWriteRanges,
                     true,
                     false,
                     {"WriteCmd F5 1E", "WriteStream F5 16 0010+0004",
                      "WriteStream F5 16 0020+0002", "WriteCmd F5 1F"}},
        TransferCase{"DebugReadRanges",
                     &Rom::DebugReadRanges,
                     true,
                     false,
                     {"WriteCmd F5 20", "ReadStream F5 17 0010+0004", "ReadStream F5 17 0020+0002",
                      "WriteCmd F5 21"}},
        TransferCase{"DebugReadWhole",
                     &Rom::DebugReadWhole,
                     false,
                     false,
                     {"WriteCmd F5 20", "ReadStream F5 17 0000+0100", "WriteCmd F5 21"}},
        TransferCase{
            "DebugFetchWhole", &Rom::DebugFetchWhole, false, true, {"ReadStream F5 17 0000+0100"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgPortTest, NullPrinterIsNeverCalled) {
  // With a null printer the identifier failure must not call any printer, so nothing is recorded.
  portwright::Display::Instance().SetMessagePrinter(nullptr);
  FakeChip chip(0x4000);
  chip.progId = 1;
  Configure(chip);
  EXPECT_FALSE(prog().Download(3));
  EXPECT_TRUE(Printed().empty());
}

} // namespace
