/*
 * Exercises Chip on its own, with no handler in front of it. It covers how each memory kind takes
 * a second write, page and whole-area erase, range and area checks, the lock in its Flash and MTP
 * forms, injected faults, and saving and loading the chip state. Every test builds a fresh Chip
 * from ChipOptions whose mcu comes from the FlashModel, MtpModel or EepromModel helpers, so no
 * test shares state with another. Each row of a parameterised suite carries a name, which becomes
 * the test name.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "Chip.h"
#include "SimHost.h"
#include "StagePaths.h"

namespace probesim {
namespace {

using testing::EepromModel;
using testing::FlashModel;
using testing::MtpModel;

// One row of the second-write table: the model, the area, the two values written in turn to
// address 5, and the value expected there afterwards.
struct ProgramCase {
  const char* name;
  McuDescription mcu;
  Area area;
  uint8_t first, second, expected;
};

class ProgramRules : public ::testing::TestWithParam<ProgramCase> {};

// Programming twice without an erase between: Flash keeps only the bits both
// writes leave at 0, MTP and EEPROM take the second value.
TEST_P(ProgramRules, SecondWriteWithoutErase) {
  const auto& p = GetParam();
  ChipOptions o;
  o.mcu = p.mcu;
  Chip chip(o);
  ASSERT_EQ(chip.Write(p.area, 5, &p.first, 1), ChipResult::Ok);
  ASSERT_EQ(chip.Write(p.area, 5, &p.second, 1), ChipResult::Ok);
  std::vector<uint8_t> out;
  // Reading addresses 4 to 6 brackets address 5, so out[1] is the written byte and out[0] and
  // out[2] show that the writes spread no further.
  ASSERT_EQ(chip.Read(p.area, 4, 3, out), ChipResult::Ok);
  EXPECT_EQ(out[1], p.expected);
  EXPECT_EQ(out[0], chip.ErasedValue(p.area)) << "neighbour untouched";
  EXPECT_EQ(out[2], chip.ErasedValue(p.area));
  // A whole-area erase must then bring the byte back to the erased value, whatever the two writes
  // left behind.
  ASSERT_EQ(chip.EraseAll(p.area), ChipResult::Ok);
  ASSERT_EQ(chip.Read(p.area, 5, 1, out), ChipResult::Ok);
  EXPECT_EQ(out[0], chip.ErasedValue(p.area));
}

// A Flash model that erases to 0x00, so programming can only raise bits: the FlashErasedZero row
// writes 0x0F then 0x30 and expects 0x3F, the OR of both.
McuDescription ZeroErasedFlash() {
  McuDescription m = FlashModel();
  m.RomDefaultValue = 0x00;
  return m;
}

// Flash rows that erase to 0xFF expect the AND of both values, for example 0xF0 then 0x3C gives
// 0x30, and 0x0F then 0xFF keeps 0x0F. The MTP and EEPROM rows expect the second value, even where
// it sets bits the first one cleared.
INSTANTIATE_TEST_SUITE_P(
    Chip, ProgramRules,
    ::testing::Values(ProgramCase{"FlashCode", FlashModel(), Area::Code, 0xF0, 0x3C, 0x30},
                      ProgramCase{"FlashOption", FlashModel(), Area::Option, 0x0F, 0xFF, 0x0F},
                      ProgramCase{"FlashErasedZero", ZeroErasedFlash(), Area::Code, 0x0F, 0x30,
                                  0x3F},
                      ProgramCase{"MtpCode", MtpModel(), Area::Code, 0x00, 0xA5, 0xA5},
                      ProgramCase{"MtpOption", MtpModel(), Area::Option, 0x12, 0xFF, 0xFF},
                      ProgramCase{"Eeprom", EepromModel(), Area::Eeprom, 0x00, 0x5A, 0x5A}),
    [](const auto& info) { return std::string(info.param.name); });

// An address to erase, and the half-open range [first, limit) that must come back erased; the rest
// of the code area must stay at zero.
struct PageCase {
  uint32_t address;
  uint32_t first, limit; // erased range expected
};
class PageErase : public ::testing::TestWithParam<PageCase> {};

TEST_P(PageErase, ErasesExactlyThePageHoldingTheAddress) {
  ChipOptions o;
  o.mcu = FlashModel(); // 16 KiB, 512-byte pages
  Chip chip(o);
  // Programming the whole code area to 0x00 first makes every byte the erase touches stand out as
  // 0xFF.
  std::vector<uint8_t> zeros(chip.Size(Area::Code), 0);
  ASSERT_EQ(chip.Write(Area::Code, 0, zeros.data(), uint32_t(zeros.size())), ChipResult::Ok);
  ASSERT_EQ(chip.ErasePage(Area::Code, GetParam().address), ChipResult::Ok);
  std::vector<uint8_t> out;
  chip.Read(Area::Code, 0, chip.Size(Area::Code), out);
  for (uint32_t a = 0; a < out.size(); ++a) {
    bool inside = a >= GetParam().first && a < GetParam().limit;
    ASSERT_EQ(out[a], inside ? 0xFF : 0x00) << "address " << a;
  }
}

// The rows cover the first page, a page start, the last byte of a page (0x3FF lies in page
// 0x200-0x3FF) and the last page, 0x3E00 to 0x4000 of the 16 KiB.
INSTANTIATE_TEST_SUITE_P(Chip, PageErase,
                         ::testing::Values(PageCase{0, 0, 512}, PageCase{0x200, 0x200, 0x400},
                                           PageCase{0x3FF, 0x200, 0x400},
                                           PageCase{0x3E00, 0x3E00, 0x4000}));

TEST(Chip, RangeAndAreaChecks) {
  ChipOptions o;
  o.mcu = FlashModel();
  Chip chip(o);
  uint8_t b[4] = {};
  std::vector<uint8_t> out;
  // The code area is 0x4000 bytes long. Four bytes at 0x3FFC end exactly at its end, while from
  // 0x3FFD the last byte would land at 0x4000, so that write gets OutOfRange.
  EXPECT_EQ(chip.Write(Area::Code, 0x3FFC, b, 4), ChipResult::Ok);
  EXPECT_EQ(chip.Write(Area::Code, 0x3FFD, b, 4), ChipResult::OutOfRange);
  // 0xFFFFFFFF plus a length of 2 wraps in 32 bits; the read must still be refused.
  EXPECT_EQ(chip.Read(Area::Code, 0xFFFFFFFF, 2, out), ChipResult::OutOfRange);
  EXPECT_EQ(chip.ErasePage(Area::Code, 0x4000), ChipResult::OutOfRange);
  // FlashModel has no EEPROM area, so an access there gets NoArea rather than OutOfRange.
  EXPECT_EQ(chip.Write(Area::Eeprom, 0, b, 1), ChipResult::NoArea);
  // A section size of 0 gives a model without pages, and ErasePage on it reports NoPages.
  o.mcu.SectionSize = 0;
  Chip noPages(o);
  EXPECT_EQ(noPages.ErasePage(Area::Code, 0), ChipResult::NoPages);
}

TEST(ChipLock, FlashProtectionUntilWholeErase) {
  ChipOptions o;
  o.mcu = FlashModel();
  Chip chip(o);
  uint8_t v = 0x12;
  chip.Write(Area::Code, 0x10, &v, 1);
  chip.Lock();
  EXPECT_TRUE(chip.Locked());
  // LockState holds four bytes: the locked flag, the lock bit, then the lock byte address low and
  // high. Flash keeps no lock byte, so the last three bytes stay 0.
  EXPECT_EQ(chip.LockState(), (std::array<uint8_t, 4>{1, 0, 0, 0}));
  std::vector<uint8_t> out;
  ASSERT_EQ(chip.Read(Area::Code, 0x10, 1, out), ChipResult::Ok);
  EXPECT_EQ(out[0], 0x00) << "a protected chip reads 0x00";
  EXPECT_EQ(chip.Write(Area::Code, 0, &v, 1), ChipResult::Protected);
  EXPECT_EQ(chip.ErasePage(Area::Code, 0), ChipResult::Protected);
  EXPECT_EQ(chip.Write(Area::Option, 0, &v, 1), ChipResult::Ok) << "only code is protected";
  chip.SampleLockBit();
  EXPECT_TRUE(chip.Locked()) << "Flash keeps no lock bit in code memory";
  ASSERT_EQ(chip.EraseAll(Area::Code), ChipResult::Ok);
  EXPECT_FALSE(chip.Locked());
  ASSERT_EQ(chip.Read(Area::Code, 0x10, 1, out), ChipResult::Ok);
  EXPECT_EQ(out[0], 0xFF);
}

// startLocked locks the chip at construction, and stuckLock keeps that lock through the whole
// erase that otherwise clears it on Flash.
TEST(ChipLock, FlashStuckLockSurvivesErase) {
  ChipOptions o;
  o.mcu = FlashModel();
  o.stuckLock = true;
  o.startLocked = true;
  Chip chip(o);
  EXPECT_TRUE(chip.Locked());
  chip.EraseAll(Area::Code);
  EXPECT_TRUE(chip.Locked());
}

TEST(ChipLock, MtpLockBitSampledOnModeEntry) {
  ChipOptions o;
  o.mcu = MtpModel(); // 8 KiB: lock byte 0x1FFF, bit 7
  Chip chip(o);
  EXPECT_EQ(chip.LockState(), (std::array<uint8_t, 4>{0, 7, 0xFF, 0x1F}));
  chip.Lock();
  EXPECT_EQ(chip.LockState(), (std::array<uint8_t, 4>{1, 7, 0xFF, 0x1F}));
  EXPECT_EQ(chip.CodeMemory()[0x1FFF], 0x7F) << "lock clears bit 7 of the lock byte";
  std::vector<uint8_t> out;
  chip.Read(Area::Code, 0x1FFF, 1, out);
  // Read through the chip, the lock byte of a locked chip gives 0x00, like any other protected
  // code byte.
  EXPECT_EQ(out[0], 0x00);
  // MTP takes writes while protected: programming the bit back to 1 unlocks
  // once the chip samples it again.
  uint8_t ff = 0xFF;
  ASSERT_EQ(chip.Write(Area::Code, 0x1FFF, &ff, 1), ChipResult::Ok);
  EXPECT_TRUE(chip.Locked());
  chip.SampleLockBit();
  EXPECT_FALSE(chip.Locked());
  // A program whose lock byte has the bit clear protects the chip.
  uint8_t seven = 0x7E;
  chip.Write(Area::Code, 0x1FFF, &seven, 1);
  chip.SampleLockBit();
  EXPECT_TRUE(chip.Locked());
}

TEST(ChipLock, MtpStuckLockAndCustomLockByte) {
  ChipOptions o;
  o.mcu = MtpModel();
  o.stuckLock = true;
  o.lockByteAddress = 0x0100;
  // With the lock byte moved to 0x0100, bit 2, LockState reads {1, 2, 0x00, 0x01}. With stuckLock
  // set, writing 0xFF there and sampling leaves the chip locked.
  o.lockBit = 2;
  Chip chip(o);
  chip.Lock();
  EXPECT_EQ(chip.LockState(), (std::array<uint8_t, 4>{1, 2, 0x00, 0x01}));
  uint8_t ff = 0xFF;
  chip.Write(Area::Code, 0x100, &ff, 1);
  chip.SampleLockBit();
  EXPECT_TRUE(chip.Locked());
}

TEST(ChipLock, StartLockedWithLockByteOutsideCodeWritesNothing) {
  ChipOptions o;
  o.mcu = MtpModel(); // 8 KiB
  o.startLocked = true;
  // 0xFFFF lies far beyond the 8 KiB code memory. startLocked must still lock the chip and must
  // clear no bit in code memory, which stays all 0xFF.
  o.lockByteAddress = 0xFFFF;
  Chip chip(o); // the address sanitizer reports a write past the code memory
  EXPECT_TRUE(chip.Locked());
  EXPECT_EQ(chip.CodeMemory(), std::vector<uint8_t>(8 * 1024, 0xFF));
}

TEST(ChipFaults, IdOverrideAndCorruptByte) {
  ChipOptions o;
  o.mcu = FlashModel();
  // idOverride replaces both the programming ID and the debug ID.
  o.idOverride = 0xFFFFFFFF;
  // Of four bytes written as 0xA4 from 0x20, only the byte at the corrupt address 0x21 reads back
  // differently, as 0xA5.
  o.corruptAddress = 0x21;
  Chip chip(o);
  EXPECT_EQ(chip.ProgId(), 0xFFFFFFFFu);
  EXPECT_EQ(chip.DebugId(), 0xFFFFFFFFu);
  std::vector<uint8_t> data(4, 0xA4);
  chip.Write(Area::Code, 0x20, data.data(), 4);
  std::vector<uint8_t> out;
  chip.Read(Area::Code, 0x20, 4, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{0xA4, 0xA5, 0xA4, 0xA4}));
}

TEST(ChipState, SurvivesSaveAndLoadAndRejectsOtherModels) {
  std::string dir = ::testsupport::MakeTempDir("simchip");
  std::string path = (std::filesystem::path(dir) / "chip.state").string();
  ChipOptions o;
  o.mcu = FlashModel();
  {
    Chip chip(o);
    uint8_t d[3] = {1, 2, 3};
    chip.Write(Area::Code, 0x100, d, 3);
    chip.Write(Area::Option, 0x7F, d, 1);
    chip.Lock();
    std::string error;
    ASSERT_TRUE(chip.SaveTo(path, &error)) << error;
    ASSERT_TRUE(chip.SaveTo(path, &error)) << "replacing an existing file: " << error;
  }
  Chip again(o);
  std::string error;
  ASSERT_TRUE(again.LoadFrom(path, &error)) << error;
  EXPECT_TRUE(again.Locked());
  EXPECT_EQ(again.CodeMemory()[0x101], 2);
  std::vector<uint8_t> out;
  again.Read(Area::Option, 0x7F, 1, out);
  EXPECT_EQ(out[0], 1);
  // After both saves, no .tmp file may remain beside the state file.
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

  ChipOptions other;
  other.mcu = MtpModel();
  Chip mtp(other);
  // A state saved from the Flash model is refused by an MTP chip, with an error that mentions
  // another model.
  EXPECT_FALSE(mtp.LoadFrom(path, &error));
  EXPECT_NE(error.find("another model"), std::string::npos) << error;

  ::testsupport::WriteFile(path, "PROBEXSIM-CHIP1");
  // A file that holds only this short text is not a complete state and fails to load.
  EXPECT_FALSE(again.LoadFrom(path, &error));
  Chip fresh(o);
  EXPECT_TRUE(fresh.LoadFrom(path + ".missing", &error)) << "no file: a new chip";
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace probesim
