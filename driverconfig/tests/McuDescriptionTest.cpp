/*
 * Tests ParseHexText, LoadMcuDescriptionFile and ListSubfolders, the load values and byte layout
 * of DriverConfig, and the description files staged into the support folder. Hex texts are checked
 * against fixed values, including digits past the eighth and past the 31st character. Description
 * files are written to a temporary folder and read into records prefilled with distinct values, so
 * it shows which fields each key fills, which fall back and which stay untouched. Records are
 * compared through Fields, a tuple of the twelve fields, so gtest prints each differing value.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "StagePaths.h"
#include "driverconfig/DriverConfig.h"
#include "driverconfig/McuFiles.h"

namespace {

using testsupport::Join;

auto Fields(const McuDescription& m) {
  return std::make_tuple(m.CodeType, m.OptionType, m.DebugID, m.ProgID, m.BpNum, m.AlignMode,
                         m.SectionSize, m.XramSize, m.CodeSize, m.OptionSize, m.EepromSize,
                         m.RomDefaultValue);
}

// Builds a record in field order; the identifiers are taken unsigned so hexadecimal constants pass
// without a narrowing error inside the braces.
McuDescription Make(int32_t codeType, int32_t optionType, uint32_t debugId, uint32_t progId,
                    int32_t bpNum, int32_t align, int32_t section, int32_t xram, int32_t code,
                    int32_t option, int32_t eeprom, int32_t rom) {
  return McuDescription{codeType,
                        optionType,
                        static_cast<int32_t>(debugId),
                        static_cast<int32_t>(progId),
                        bpNum,
                        align,
                        section,
                        xram,
                        code,
                        option,
                        eeprom,
                        rom};
}

struct HexCase {
  const char* text;
  uint32_t expected;
};
class ParseHexTextTest : public testing::TestWithParam<HexCase> {};
TEST_P(ParseHexTextTest, Converts) {
  EXPECT_EQ(ParseHexText(GetParam().text), GetParam().expected) << GetParam().text;
}
// Traces: "00x12" has no prefix, so 0, 0, 1 and 2 are shifted in and the x is skipped; "123456789"
// shifts the 1 out past 32 bits; the long text's 31st character is the 2 of 12345.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseHexTextTest,
    testing::Values(HexCase{"", 0}, HexCase{"FF", 0xFF}, HexCase{"0x00FF", 0xFF},
                    HexCase{"0XabCd", 0xABCD}, HexCase{"ff", 0xFF},
                    HexCase{"4B59 01G01", 0x4B590101}, // blanks and letters past F skipped
                    HexCase{"x12", 0x12}, HexCase{"00x12", 0x12}, HexCase{"0x", 0},
                    HexCase{"123456789", 0x23456789}, // only the last eight digits count
                    HexCase{"0xFFFFFFFF", 0xFFFFFFFF},
                    // 31 characters are read: the digits beyond them are not.
                    HexCase{"0x00000000000000000000000000012345", 0x12},
                    HexCase{"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz1", 0}));

struct DescriptionCase {
  const char* name;
  // A null text writes no file, which tests the failure path where loading returns false.
  const char* text; // nullptr: no file at all
  bool loaded;
  McuDescription before;
  McuDescription expected;
};

class DescriptionFileTest : public testing::TestWithParam<DescriptionCase> {
protected:
  void SetUp() override { dir_ = testsupport::MakeTempDir("mcu"); }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string dir_;
};

// The record starts from c.before, so a field the loader does not set keeps a visible non-default
// value.
TEST_P(DescriptionFileTest, ReadsKeysWithFallbacks) {
  const auto& c = GetParam();
  const std::string path = Join(dir_, "M.ini");
  if (c.text)
    testsupport::WriteFile(path, c.text);
  McuDescription mcu = c.before;
  // The result and all twelve fields are checked together, so a failed open must leave the record
  // exactly as it came in.
  EXPECT_EQ(LoadMcuDescriptionFile(path, mcu), c.loaded);
  EXPECT_EQ(Fields(mcu), Fields(c.expected));
}

// kLoad holds the defaults; kOdd gives every field a value that no fallback produces.
const McuDescription kLoad{};
const McuDescription kOdd = Make(2, 0, 7, 8, 9, 2, 10, 11, 12, 13, 14, 15);

// Traces: an empty file gives flash for both types (1), 0 for the integers and identifiers, and
// keeps kOdd's AlignMode 2; CodeSize 4194304 shifted by 10 is 2^32 and wraps to 0; DebugID=11
// reads as hexadecimal 0x11; in the last case the ';' line stops the load, so XramSize is never
// read and stays 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionFileTest,
    testing::Values(
        DescriptionCase{"Complete",
                        "[McuInfo]\r\nCodeType=FLASH\r\nOptionType=MTP\r\nDebugID=0x4B590101\r\n"
                        "ProgID=0x4B590181\r\nBpNum=4\r\nAlignMode=halfword\r\nSectionSize=512\r\n"
                        "XramSize=256\r\nCodeSize=16 # KiB\r\nOptionSize=128\r\nEepromSize=64\r\n"
                        "RomDefaultValue=FF\r\n",
                        true, kOdd,
                        Make(1, 2, 0x4B590101, 0x4B590181, 4, 1, 512, 256, 16384, 128, 64, 255)},
        DescriptionCase{"MissingFileLeavesRecord", nullptr, false, kOdd, kOdd},
        DescriptionCase{"EmptyFileGivesFallbacks", "", true, kOdd,
                        Make(1, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0)},
        DescriptionCase{"OtherSectionIsIgnored", "[Other]\nCodeType=MTP\nBpNum=3\n", true, kLoad,
                        Make(1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
        DescriptionCase{"OptionTypeRepeatsCodeType", "[McuInfo]\nCodeType=MTP\n", true, kLoad,
                        Make(2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
        DescriptionCase{"NoexistCodeType", "[McuInfo]\nCodeType=NOEXIST\nOptionType=FLASH\n", true,
                        kLoad, Make(0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
        DescriptionCase{"KeywordsAreCaseSensitive",
                        "[McuInfo]\nCodeType=flash\nOptionType=mtp\nAlignMode=Word\n", true, kLoad,
                        Make(1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
        DescriptionCase{"UnknownAlignModeKeepsField", "[McuInfo]\nAlignMode=dword\n", true, kOdd,
                        Make(1, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0)},
        DescriptionCase{"IdentifierTextReused", "[McuInfo]\nDebugID=0x1234\n", true, kLoad,
                        Make(1, 1, 0x1234, 0x1234, 0, 0, 0, 0, 0, 0, 0, 0x1234)},
        DescriptionCase{"RomDefaultRepeatsProgID", "[McuInfo]\nDebugID=11\nProgID=0x22\n", true,
                        kLoad, Make(1, 1, 0x11, 0x22, 0, 0, 0, 0, 0, 0, 0, 0x22)},
        DescriptionCase{"CodeSizeInKiB", "[McuInfo]\nCodeSize=64\nRomDefaultValue=0x00FF\n", true,
                        kLoad, Make(1, 1, 0, 0, 0, 0, 0, 0, 65536, 0, 0, 255)},
        DescriptionCase{"HugeCodeSizeWrapsWithoutFault", "[McuInfo]\nCodeSize=4194304\n", true,
                        kLoad, Make(1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
        DescriptionCase{"ParseErrorKeepsKeysAboveIt",
                        "[McuInfo]\nCodeType=MTP\nBpNum=2\n; broken\nXramSize=256\n", true, kOdd,
                        Make(2, 2, 0, 0, 2, 2, 0, 0, 0, 0, 0, 0)}),
    [](const testing::TestParamInfo<DescriptionCase>& info) {
      return std::string(info.param.name);
    });

TEST(DriverConfigRecord, LoadValues) {
  // Value-initialised, so bytes not named below are zero.
  const DriverConfig config{};
  // The MCU part defaults to flash for both memory types and 255 for RomDefaultValue, with every
  // other field 0.
  EXPECT_EQ(Fields(config.Mcu), Fields(Make(1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255)));
  // The settings part as Portwright reads it byte by byte.
  unsigned char expected[1024] = {};
  // Byte 0 is VDD's low byte on a little-endian machine.
  expected[0] = 1;                                // VDD
  expected[5] = 1;                                // Erase_Full_Chip
  expected[9] = 1;                                // EEDo_Not_Erase
  expected[10] = expected[11] = expected[12] = 1; // Program, Verify, Reset_and_Run
  EXPECT_EQ(0, std::memcmp(&config.Settings, expected, sizeof expected));
}

// The description files that ship, as staged into the support folder.
struct ShippedCase {
  const char* model;
  bool v2;
  McuDescription expected;
};
class ShippedDescriptionTest : public testing::TestWithParam<ShippedCase> {};

// Reads the files that the build stages into the support folder, not hand-written texts.
TEST_P(ShippedDescriptionTest, LoadsFromStagedTree) {
  const auto& c = GetParam();
  std::string folder = Join(testsupport::StageDir(), "KYRA_ICE");
  if (c.v2)
    folder = Join(folder, "V2");
  McuDescription mcu;
  ASSERT_TRUE(
      LoadMcuDescriptionFile(Join(Join(folder, c.model), std::string(c.model) + ".ini"), mcu));
  EXPECT_EQ(Fields(mcu), Fields(c.expected));
  // Every model's identifiers are its own.
  EXPECT_NE(mcu.DebugID, mcu.ProgID);
}

INSTANTIATE_TEST_SUITE_P(
    Models, ShippedDescriptionTest,
    testing::Values(
        ShippedCase{"KYRAM1", false,
                    Make(1, 1, 0x4B590101, 0x4B590181, 4, 0, 512, 256, 16384, 128, 0, 0xFF)},
        ShippedCase{"KYRAM2", false,
                    Make(1, 0, 0x4B590201, 0x4B590281, 8, 1, 1024, 2048, 65536, 0, 512, 0xFF)},
        ShippedCase{"KYRAM3", false,
                    Make(2, 2, 0x4B590301, 0x4B590381, 2, 2, 256, 512, 8192, 64, 0, 0xFF)},
        ShippedCase{"KYRAM4", false,
                    Make(1, 1, 0x4B590401, 0x4B590481, 4, 0, 512, 4096, 131072, 256, 1024, 0xFF)},
        ShippedCase{"KYRAV2A", true,
                    Make(1, 0, 0x4B592A01, 0x4B592A81, 2, 0, 512, 256, 16384, 0, 256, 0xFF)}),
    [](const testing::TestParamInfo<ShippedCase>& info) { return std::string(info.param.model); });

TEST(ShippedDescriptions, SupportFolderListsEveryModel) {
  const std::string support = Join(testsupport::StageDir(), "KYRA_ICE");
  // Enumeration order is not fixed, so each expected name is looked for separately; V2 counts
  // among the top-level folders.
  auto models = ListSubfolders(support);
  for (const char* model : {"KYRAM1", "KYRAM2", "KYRAM3", "KYRAM4", "KYRAV2A", "V2"})
    EXPECT_NE(std::find(models.begin(), models.end(), model), models.end()) << model;
  const auto v2Models = ListSubfolders(Join(support, "V2"));
  // Exact equality is safe here because a single entry has only one order.
  EXPECT_EQ(v2Models, std::vector<std::string>{"KYRAV2A"});
  // Start-up reads every model's description from KYRA_ICE/<MCU>/, V2 models too.
  for (const std::string& model : v2Models) {
    // Each V2 model exists in two places, directly below KYRA_ICE and below V2, and both copies
    // must describe the same chip.
    McuDescription listed, v2Copy;
    EXPECT_TRUE(LoadMcuDescriptionFile(Join(Join(support, model), model + ".ini"), listed))
        << model;
    EXPECT_TRUE(
        LoadMcuDescriptionFile(Join(Join(Join(support, "V2"), model), model + ".ini"), v2Copy));
    EXPECT_EQ(Fields(listed), Fields(v2Copy)) << model;
  }
}

} // namespace
