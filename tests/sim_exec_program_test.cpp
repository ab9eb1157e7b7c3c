// `probexsim exec` as a firmware developer runs it: the staged program, a
// HEX or binary file, the stop rules and the JSON it prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StagePaths.h"
#include "platform/Process.h"

namespace {

// MOV DPTR,#0x0080; MOV A,#0x42; MOVX @DPTR,A; MOV SBUF,#'k'; INC R0; SJMP $
const std::vector<uint8_t> kProgram = {0x90, 0x00, 0x80, 0x74, 0x42, 0xF0,
                                       0x75, 0x99, 'k',  0x08, 0x80, 0xFE};

// Value of "name": N (or the text of "name": "...") in the one-line JSON.
std::string Field(const std::string& json, const std::string& name) {
  auto at = json.find("\"" + name + "\": ");
  if (at == std::string::npos)
    return "<missing>";
  at += name.size() + 4;
  if (json[at] == '"') {
    auto end = json.find('"', at + 1);
    return json.substr(at + 1, end - at - 1);
  }
  auto end = json.find_first_of(",}", at);
  return json.substr(at, end - at);
}

class ExecProgram : public testing::Test {
protected:
  void SetUp() override {
    dir_ = testsupport::MakeTempDir("exec");
    bin_ = testsupport::Join(dir_, "prog.bin");
    testsupport::WriteFile(bin_, std::string(kProgram.begin(), kProgram.end()));
  }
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
  EXPECT_EQ(Field(r.output, "pc"), "10");
  EXPECT_EQ(Field(r.output, "acc"), "66");
  EXPECT_EQ(Field(r.output, "dptr"), "128");
  EXPECT_EQ(Field(r.output, "sp"), "7");
  EXPECT_EQ(Field(r.output, "steps"), "6");
  EXPECT_EQ(Field(r.output, "cycles"), "10");
  std::string xdata = Field(r.output, "xdata");
  ASSERT_EQ(xdata.size(), 2u * 65536); // 64 KiB without a description
  EXPECT_EQ(xdata.substr(2 * 0x80, 2), "42");
  std::string iram = Field(r.output, "iram");
  ASSERT_EQ(iram.size(), 512u);
  EXPECT_EQ(iram.substr(0, 2), "01"); // R0 after INC R0 (RAM starts cleared)
  EXPECT_EQ(Field(r.output, "sfr").size(), 256u);
  EXPECT_EQ(testsupport::ReadFile(uart), "k");
}

TEST_F(ExecProgram, StepLimitUntilPcAndTheModelsXram) {
  auto r = Exec({bin_, "--steps", "2"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Field(r.output, "stop"), "steps");
  EXPECT_EQ(Field(r.output, "pc"), "5");

  r = Exec({bin_, "--until-pc", "0x0009"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Field(r.output, "stop"), "until-pc");
  EXPECT_EQ(Field(r.output, "pc"), "9");

  r = Exec({bin_, "--mcu", "KYRAM1"}); // 256 bytes of XRAM
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Field(r.output, "xdata").size(), 512u);
}

TEST_F(ExecProgram, IntelHexAndBadInputs) {
  std::string hex = testsupport::Join(dir_, "prog.ihx");
  const std::string record = ":0C0000009000807442F075996B0880FE";
  testsupport::WriteFile(hex, record + "40\n:00000001FF\n"); // wrong checksum
  auto r = Exec({hex});
  EXPECT_EQ(r.exitCode, 1) << r.output;

  testsupport::WriteFile(hex, record + "3F\n:00000001FF\n");
  r = Exec({hex});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(Field(r.output, "acc"), "66");
  EXPECT_EQ(Field(r.output, "stop"), "self-jump");

  EXPECT_EQ(Exec({bin_, "--steps", "many"}).exitCode, 2);
  EXPECT_EQ(Exec({bin_, "--bogus"}).exitCode, 2);
  EXPECT_EQ(Exec({}).exitCode, 2);
  EXPECT_EQ(Exec({testsupport::Join(dir_, "missing.bin")}).exitCode, 1);
  EXPECT_EQ(Exec({bin_, "--mcu", "NOSUCHMCU"}).exitCode, 1);
}

} // namespace
