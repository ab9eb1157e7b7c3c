// `probexsim exec` as a firmware developer runs it: the staged program, a
// HEX or binary file, the stop rules and the JSON it prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "IntelHexRecords.h"
#include "StagePaths.h"
#include "platform/Process.h"

namespace {

// MOV DPTR,#0x0080; MOV A,#0x42; MOVX @DPTR,A; MOV SBUF,#'k'; INC R0; SJMP $
const std::vector<uint8_t> kProgram = {0x90, 0x00, 0x80, 0x74, 0x42, 0xF0,
                                       0x75, 0x99, 'k',  0x08, 0x80, 0xFE};

// Value of "name": N (or the text of "name": "...") in the one-line JSON.
std::string Field(const std::string& json, const std::string& name) {
  // Finds the exact `"name": ` key text, so a name that is only the tail of another key does not
  // match.
  auto at = json.find("\"" + name + "\": ");
  if (at == std::string::npos)
    return "<missing>";
  // Skips the quote, name, quote, colon and space (name length plus 4). For `"pc": 10` this leaves
  // `at` on the `1`.
  at += name.size() + 4;
  // A quoted value is returned without its quotes. Escaped quotes inside it are not handled, so
  // the hex dumps and stop names it reads must not contain any.
  if (json[at] == '"') {
    auto end = json.find('"', at + 1);
    return json.substr(at + 1, end - at - 1);
  }
  // An unquoted number ends at the next comma, or at the closing brace when it is the last field.
  auto end = json.find_first_of(",}", at);
  return json.substr(at, end - at);
}

// Each test gets a fresh temporary directory holding the 12 program bytes as a raw binary.
class ExecProgram : public testing::Test {
protected:
  void SetUp() override {
    dir_ = testsupport::MakeTempDir("exec");
    bin_ = testsupport::Join(dir_, "prog.bin");
    testsupport::WriteFile(bin_, std::string(kProgram.begin(), kProgram.end()));
  }
  // Prepends the `exec` subcommand and runs the staged binary with a 30-second limit. The captured
  // output is the single JSON line, or the error text on failure.
  platform::RunResult Exec(std::vector<std::string> args) {
    args.insert(args.begin(), "exec");
    return platform::RunAndCapture(testsupport::StagedProgram("probexsim"), args, 30000);
  }
  std::string dir_, bin_;
};

TEST_F(ExecProgram, RunsABinaryToItsFinalLoopAndPrintsTheState) {
  std::string uart = testsupport::Join(dir_, "uart.txt");
  auto r = Exec({bin_, "--uart", uart});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Field(r.output, "stop"), "self-jump");
  // The pc stays on the `SJMP $` at address 10 (instructions of 3+2+1+3+1 bytes precede it). Acc
  // 66 is 0x42, dptr 128 is 0x80, and sp 7 is the 8051 reset value.
  EXPECT_EQ(Field(r.output, "pc"), "10");
  EXPECT_EQ(Field(r.output, "acc"), "66");
  EXPECT_EQ(Field(r.output, "dptr"), "128");
  EXPECT_EQ(Field(r.output, "sp"), "7");
  // There are six steps: the five set-up instructions plus one pass of the SJMP, which is where
  // the self-jump is detected. The cycles are 2+1+2+2+1+2 = 10 machine cycles.
  EXPECT_EQ(Field(r.output, "steps"), "6");
  EXPECT_EQ(Field(r.output, "cycles"), "10");
  std::string xdata = Field(r.output, "xdata");
  // Two hex digits per byte, so the byte at XDATA 0x80 starts at character 0x100.
  ASSERT_EQ(xdata.size(), 2u * 65536); // 64 KiB without a description
  EXPECT_EQ(xdata.substr(2 * 0x80, 2), "42");
  std::string iram = Field(r.output, "iram");
  // The 256 bytes of internal RAM give 512 digits. The SFR dump's 256 digits cover the 128 bytes
  // of the SFR space.
  ASSERT_EQ(iram.size(), 512u);
  EXPECT_EQ(iram.substr(0, 2), "01"); // R0 after INC R0 (RAM starts cleared)
  EXPECT_EQ(Field(r.output, "sfr").size(), 256u);
  EXPECT_EQ(testsupport::ReadFile(uart), "k");
}

TEST_F(ExecProgram, StepLimitUntilPcAndTheModelsXram) {
  // Two steps run the 3-byte MOV DPTR and the 2-byte MOV A, leaving the pc at 5.
  auto r = Exec({bin_, "--steps", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Field(r.output, "stop"), "steps");
  EXPECT_EQ(Field(r.output, "pc"), "5");

  // Address 9 is the INC R0, so the run stops before incrementing R0.
  r = Exec({bin_, "--until-pc", "0x0009"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Field(r.output, "stop"), "until-pc");
  EXPECT_EQ(Field(r.output, "pc"), "9");

  // The model's 256 bytes of XRAM replace the default 64 KiB in the dump.
  r = Exec({bin_, "--mcu", "KYRAM1"}); // 256 bytes of XRAM
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Field(r.output, "xdata").size(), 512u);
}

TEST_F(ExecProgram, IntelHexAndBadInputs) {
  std::string hex = testsupport::Join(dir_, "prog.ihx");
  // One data record holding the same 12 program bytes at address 0. Only its checksum byte is
  // appended differently below.
  const std::string record = ":0C0000009000807442F075996B0880FE";
  testsupport::WriteFile(hex, record + "40\n:00000001FF\n"); // wrong checksum
  auto r = Exec({hex});
  // Exit 1 marks a file that could not be used: a bad checksum, a missing file or an unknown
  // model.
  EXPECT_EQ(r.exitCode, 1) << r.output;

  testsupport::WriteFile(hex, record + "3F\n:00000001FF\n");
  r = Exec({hex});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Field(r.output, "acc"), "66");
  EXPECT_EQ(Field(r.output, "stop"), "self-jump");

  // Exit 2 marks a command-line misuse: a non-numeric step count, an unknown option or no
  // arguments at all.
  EXPECT_EQ(Exec({bin_, "--steps", "many"}).exitCode, 2);
  EXPECT_EQ(Exec({bin_, "--bogus"}).exitCode, 2);
  EXPECT_EQ(Exec({}).exitCode, 2);
  EXPECT_EQ(Exec({testsupport::Join(dir_, "missing.bin")}).exitCode, 1);
  EXPECT_EQ(Exec({bin_, "--mcu", "NOSUCHMCU"}).exitCode, 1);
}

// ---- Intel HEX files refused by the tree's one reader ------------------------

const std::string kEndRecord = testsupport::kHexEndRecord;

// Output without the CRs a Windows console stream adds.
std::string Plain(std::string text) {
  // Only the CRs are removed, so the comparison still checks the trailing newline.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// `name` names the generated test case and its printed parameter. `text` is the whole file
// content.
struct BadHexFile {
  const char* name;
  std::string text;
  std::string fault; // the reader's description, as both programs print it
};

// Prints just the case name, so gtest does not dump the file bytes when a case fails.
void PrintTo(const BadHexFile& file, std::ostream* out) {
  *out << file.name;
}

// Reuses ExecProgram's temporary directory and Exec helper for each bad file.
class ExecRefusesBadHex : public ExecProgram, public testing::WithParamInterface<BadHexFile> {};

TEST_P(ExecRefusesBadHex, WithTheSameFaultAsProbexcmd) {
  std::string hex = testsupport::Join(dir_, "prog.ihx");
  testsupport::WriteFile(hex, GetParam().text);
  auto r = Exec({hex});
  // The output is cut to 200 characters so a runaway dump cannot flood the failure message.
  EXPECT_EQ(r.exitCode, 1) << r.output.substr(0, 200);
  EXPECT_EQ(Plain(r.output).substr(0, 200),
            "probexsim exec: " + hex + ": " + GetParam().fault + "\n");

  // probexcmd reads the image before it looks for a probe: no probe needed.
  auto cmd = platform::RunAndCapture(testsupport::StagedProgram("probexcmd"), {"-F", hex}, 30000);
  EXPECT_EQ(cmd.exitCode, 1) << cmd.output;
  // The same fault text must appear inside probexcmd's own sentence. This shows that both tools
  // take it from the one reader.
  EXPECT_EQ(Plain(cmd.output),
            "Intel HEX file " + hex + ", " + GetParam().fault + ". Please re-input file path.\n");
}

// In Overlap, the 12 program bytes at 0–11 meet a record at 4. In OverlapWrittenFirst, the order
// is reversed but the report is the same, since the later line is always blamed. OddLength carries
// an odd number of hex digits after the colon.
INSTANTIATE_TEST_SUITE_P(
    Files, ExecRefusesBadHex,
    testing::Values(
        BadHexFile{"NoEndRecord", testsupport::HexRecord(0, 0, kProgram), "no end-of-file record"},
        BadHexFile{"Overlap",
                   testsupport::HexRecord(0, 0, kProgram) +
                       testsupport::HexRecord(0, 0x0004, {0x55, 0xAA}) + kEndRecord,
                   "line 2: record overlaps the record of line 1 at 0x0004"},
        BadHexFile{"OverlapWrittenFirst",
                   testsupport::HexRecord(0, 0x0004, {0x55}) +
                       testsupport::HexRecord(0, 0, kProgram) + kEndRecord,
                   "line 2: record overlaps the record of line 1 at 0x0004"},
        BadHexFile{"Checksum", ":0C0000009000807442F075996B0880FE40\n" + kEndRecord,
                   "line 1: checksum error (the record says 0x40, its bytes need 0x3F)"},
        BadHexFile{"UnknownType",
                   testsupport::HexRecord(0, 0, kProgram) + testsupport::HexRecord(6, 0, {}) +
                       kEndRecord,
                   "line 2: unknown record type 6"},
        BadHexFile{"OddLength", ":0100000001F\n" + kEndRecord, "line 1: bad record length"},
        BadHexFile{"CountDoesNotMatch", ":0500000002010CEE\n" + kEndRecord,
                   "line 1: byte count 5 does not match the record"},
        BadHexFile{"NoColon", "0C0000009000807442F075996B0880FE3F\n" + kEndRecord,
                   "line 1: not a record (no ':' at the start)"}),
    [](const testing::TestParamInfo<BadHexFile>& info) { return std::string(info.param.name); });

// 0x4000 is the first address past 16 KiB, one beyond the 0x3FFF limit.
TEST_F(ExecProgram, HexDataBeyondTheModelsCodeMemoryIsRefused) {
  // KYRAM1 has 16 KiB of code; without a description the core has 64 KiB.
  std::string hex = testsupport::Join(dir_, "high.hex");
  testsupport::WriteFile(hex, testsupport::HexRecord(0, 0, kProgram) +
                                  testsupport::HexRecord(0, 0x4000, {0x00}) + kEndRecord);
  auto r = Exec({hex, "--mcu", "KYRAM1"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(Plain(r.output),
            "probexsim exec: " + hex + ": line 2: address 0x4000 beyond the limit 0x3FFF\n");

  // With the 64 KiB default the same file loads. The byte at 0x4000 is never reached, so the run
  // still ends on the self-jump.
  r = Exec({hex});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Field(r.output, "stop"), "self-jump");
}

} // namespace
