// The debug port against a scripted request module: the exact requests sent,
// the printed lines and the message boxes.
#include <gtest/gtest.h>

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

// Answers as a chip in debug mode would; every request is recorded as text.
class ScriptedChip final : public Request {
public:
  // Every request as text, in order. Tests compare this whole list against the exact sequence they
  // expect, so any extra or missing request fails them.
  Lines calls;
  // Its size matches the 0x400 code size that Configure passes. The constructor fills it with
  // distinct bytes, so uploaded data can be told apart from zeros.
  std::vector<uint8_t> code = std::vector<uint8_t>(0x400);
  // Its size matches the default eepromSize of 64, and 0xEE marks bytes served from here.
  std::vector<uint8_t> eeprom = std::vector<uint8_t>(64, 0xEE);
  // Equal to Configure's default identifier, so the identifier check passes unless a test changes
  // it.
  uint32_t debugId = 0x4B590101;
  // Returned first by the 0x02 read. Any nonzero value makes EnterDebug refuse the chip before
  // reading code.
  uint8_t lockByte = 0;
  // Served by the 0x09 read. Run turns these two bytes into the word 3412.
  uint8_t pc[2] = {0x12, 0x34};
  // Copied out whole by the seven-byte 0x0D read.
  uint8_t status[7] = {};
  // This is never cleared after a match, so a retried request fails again. ProgPortTest's chip
  // instead fails only once.
  std::string failOn; // every call with this text fails

  // Byte i holds the low byte of i*3+1. For example, 0x3FC gives 3061 = 0xBF5, which is stored as
  // 0xF5.
  ScriptedChip() {
    for (size_t i = 0; i < code.size(); ++i)
      code[i] = static_cast<uint8_t>(i * 3 + 1);
  }
  // The call is logged before the verdict, so a failed request still shows as the last entry. Only
  // an exact text match fails.
  bool Record(const std::string& call) {
    calls.push_back(call);
    return failOn.empty() || call != failOn;
  }

  bool SetRequestWaitTime(int32_t) override { return true; }
  bool ResetRequest() override { return true; }
  int32_t GetLastError() override { return 0; }
  bool Request_DeviceInit(LLDevice*) override { return true; }
  // The text holds the address and length as four hex digits, plus at most the first four data
  // bytes. Nothing is stored.
  bool WriteStream(uint32_t g, uint32_t c, const uint8_t* buffer, uint32_t address,
                   uint32_t length) override {
    std::string text =
        "WriteStream " + Hex(g) + " " + Hex(c) + " " + Hex(address, 4) + "+" + Hex(length, 4);
    for (uint32_t i = 0; i < length && i < 4; ++i)
      text.append(" ").append(Hex(buffer[i]));
    return Record(text);
  }
  // Every payload byte is listed, so breakpoint words can be checked byte for byte.
  bool WriteCmd_bytes(uint32_t g, uint32_t c, const uint8_t* bytes, uint32_t count) override {
    std::string text = "WriteCmd_bytes " + Hex(g) + " " + Hex(c);
    for (uint32_t i = 0; i < count; ++i)
      text.append(" ").append(Hex(bytes[i]));
    return Record(text);
  }
  // A null word is logged as 0000 rather than dereferenced.
  bool WriteCmd_statcode(uint32_t g, uint32_t c, const uint16_t* word) override {
    return Record("WriteCmd_statcode " + Hex(g) + " " + Hex(c) + " " + Hex(word ? *word : 0, 4));
  }
  bool WriteCmd(uint32_t g, uint32_t c) override {
    return Record("WriteCmd " + Hex(g) + " " + Hex(c));
  }
  // The request is logged before anything is filled, so a failing request leaves the buffer
  // untouched.
  bool ReadStream(uint32_t g, uint32_t c, uint8_t* buffer, uint32_t address,
                  uint32_t length) override {
    if (!Record("ReadStream " + Hex(g) + " " + Hex(c) + " " + Hex(address, 4) + "+" +
                Hex(length, 4)))
      return false;
    // Command 0x17 serves the code copy and every other command serves the EEPROM vector. For
    // example, a RAM read at 0xF0 falls past 64 bytes and gets 0x5A.
    const auto& mem = c == 0x17 ? code : eeprom;
    for (uint32_t i = 0; i < length; ++i)
      buffer[i] = address + i < mem.size() ? mem[address + i] : 0x5A;
    return true;
  }
  // The count is logged in decimal, which is why expected texts end in " 4", " 2" or " 7".
  bool ReadCmd_bytes(uint32_t g, uint32_t c, uint8_t* buffer, uint32_t count) override {
    if (!Record("ReadCmd_bytes " + Hex(g) + " " + Hex(c) + " " + std::to_string(count)))
      return false;
    // The buffer is filled per command: 0x07 gives the identifier most significant byte first,
    // 0x02 gives the lock byte and three zeros, 0x09 gives the PC, and 0x0D gives the status.
    // Other commands leave the buffer as it is.
    if (c == 0x07)
      buffer[0] = debugId >> 24, buffer[1] = debugId >> 16, buffer[2] = debugId >> 8,
      buffer[3] = debugId;
    else if (c == 0x02)
      buffer[0] = lockByte, buffer[1] = buffer[2] = buffer[3] = 0;
    else if (c == 0x09)
      buffer[0] = pc[0], buffer[1] = pc[1];
    else if (c == 0x0D)
      std::copy(status, status + 7, buffer);
    return true;
  }
  bool ReadCmd_statcode(uint32_t, uint32_t, uint16_t*) override { return true; }
  bool ReadCmd(uint32_t, uint32_t) override { return true; }
  // This is logged because the upload sends it with the 256 passed to Configure before each code
  // transfer.
  void ResetWRUnitSize(uint32_t size) override {
    Record("ResetWRUnitSize " + std::to_string(size));
  }
  uint8_t GetBGTaskProgress() override { return 0; }
};

// Each test starts with no printed lines, the recording printer and the default model. The chip's
// log is emptied of anything Configure sent.
class DebugPortTest : public ::testing::Test {
protected:
  void SetUp() override {
    ClearPrinted();
    portwright::Display::Instance().SetMessagePrinter(testsupport::RecordingPrinter);
    Configure();
  }

  // The arguments are positional. Only the code type, identifier and EEPROM size vary between
  // tests; 4 is the breakpoint count and 0x400 the code size.
  void Configure(int32_t codeType = 1, int32_t debugId = 0x4B590101, int32_t eepromSize = 64) {
    FlashDownloadSettings settings;
    init().SetRequestModule(&chip);
    init().Configure(&settings, codeType, 0, debugId, 0x4B590181, 4, 0, 512, 256, 0x400, 128,
                     eepromSize, 0xFF);
    // Cleared so that requests made while configuring never appear in a test's expected list.
    chip.calls.clear();
  }
  Lines Boxes() { return boxes_.Boxes(); }
  static portwright::Deviceinit& init() { return portwright::Deviceinit::Instance(); }
  static portwright::Debug& port() { return portwright::Debug::Instance(); }

  ScriptedChip chip;
  testsupport::TempDir dir_{"port_debug"};
  // Built from dir_, which is declared just above and so is constructed first.
  testsupport::MessageBoxLog boxes_{dir_.Path()};
};

// The prefix of every successful EnterDebug: the enter request, the four-byte identifier read, the
// lock byte read, and the unit size, in that order.
const Lines kEnterAndCheck = {"WriteCmd F5 00", "ReadCmd_bytes F5 07 4", "ReadCmd_bytes F5 02 4",
                              "ResetWRUnitSize 256"};

// kind is the argument to EnterDebug. transfer is what follows kEnterAndCheck for that kind.
struct UploadCase {
  const char* name;
  int32_t kind;
  Lines transfer;
};

class UploadKinds : public DebugPortTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadKinds, EnterDebugChecksThenUploadsTheWholeCode) {
  const auto& c = GetParam();
  ASSERT_TRUE(port().EnterDebug(c.kind));
  Lines expected = kEnterAndCheck;
  expected.insert(expected.end(), c.transfer.begin(), c.transfer.end());
  EXPECT_EQ(chip.calls, expected);
  // Both kinds print the same three lines and show no box.
  EXPECT_EQ(Printed(),
            (Lines{"ID Check Done.\n", "Rom Read Done: 0 bytes read.\n", "Rom Read Done.\n"}));
  EXPECT_TRUE(Boxes().empty());
  // Code reads are served from the uploaded copy, without the probe.
  chip.calls.clear();
  // The last four bytes of the 0x400 code area come from the uploaded copy, so the chip sees no
  // request.
  uint8_t buffer[4] = {};
  EXPECT_TRUE(port().ReadCode(buffer, 0x3FC, 4));
  EXPECT_EQ(buffer[0], chip.code[0x3FC]);
  EXPECT_EQ(buffer[3], chip.code[0x3FF]);
  EXPECT_TRUE(chip.calls.empty());
  // A reload repeats the same kind.
  ASSERT_TRUE(port().ReloadCode());
  Lines reload = {"ResetWRUnitSize 256"};
  reload.insert(reload.end(), c.transfer.begin(), c.transfer.end());
  EXPECT_EQ(chip.calls, reload);
}

// Kind 3 wraps the stream in F5 20 and F5 21. Kind 2 sends the bare stream.
INSTANTIATE_TEST_SUITE_P(
    Debug, UploadKinds,
    ::testing::Values(
        UploadCase{
            "ReadWhole", 3, {"WriteCmd F5 20", "ReadStream F5 17 0000+0400", "WriteCmd F5 21"}},
        UploadCase{"FetchWhole", 2, {"ReadStream F5 17 0000+0400"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DebugPortTest, UnknownUploadKindFailsWithoutARequest) {
  // Each of these kinds is refused with no request at all. Only 2 and 3 succeed in these tests.
  for (int32_t kind : {0, 1, 4, -1}) {
    EXPECT_FALSE(port().EnterDebug(kind)) << kind;
    EXPECT_TRUE(chip.calls.empty()) << kind;
  }
  // The reload then has no kind to repeat either.
  EXPECT_FALSE(port().ReloadCode());
  EXPECT_TRUE(chip.calls.empty());
  // Across the four refused kinds and the reload, exactly one line is printed and one box shown.
  EXPECT_EQ(Printed(), (Lines{"Code Upload Failed."}));
  EXPECT_EQ(Boxes(), (Lines{"ERROR\tCode Upload Failed."}));
}

TEST_F(DebugPortTest, IdentifierMismatchStopsBeforeAnythingElse) {
  chip.debugId = 0x1234;
  EXPECT_FALSE(port().EnterDebug(3));
  // The stop comes right after the identifier read, and the lock byte is never asked for.
  EXPECT_EQ(chip.calls, (Lines{"WriteCmd F5 00", "ReadCmd_bytes F5 07 4"}));
  EXPECT_EQ(Printed(), (Lines{"ID Check Failed\n Device ID is  0x1234"}));
  // The box log writes the line break as a backslash and n, while the printed line keeps the real
  // newline.
  EXPECT_EQ(Boxes(), (Lines{"ERROR\tID Check Failed\\n Device ID is  0x1234"}));
  EXPECT_TRUE(port().IsIdMismatch());
}

TEST_F(DebugPortTest, FailedIdentifierReadNeverPassesTheCheck) {
  // An MCU whose identifier is 0: the zeroed buffer of a failed read would
  // otherwise compare equal.
  Configure(1, 0);
  chip.debugId = 0;
  chip.failOn = "ReadCmd_bytes F5 07 4";
  EXPECT_FALSE(port().EnterDebug(3));
  EXPECT_EQ(chip.calls, (Lines{"WriteCmd F5 00", "ReadCmd_bytes F5 07 4"}));
  EXPECT_EQ(Printed(), (Lines{"ID Check Failed\n Device ID is  0x0000"}));
  EXPECT_TRUE(port().IsIdMismatch());
  // IsIdMismatch asks the chip again, so it tracks failOn: it is true while the read fails and
  // false once the chip answers 0.
  chip.failOn.clear();
  EXPECT_FALSE(port().IsIdMismatch());
}

TEST_F(DebugPortTest, ProtectedChipIsRefusedBeforeAnyCodeIsRead) {
  chip.lockByte = 1;
  EXPECT_FALSE(port().EnterDebug(3));
  // Refused after the lock read, before the unit size request and before any code stream.
  EXPECT_EQ(chip.calls,
            (Lines{"WriteCmd F5 00", "ReadCmd_bytes F5 07 4", "ReadCmd_bytes F5 02 4"}));
  const char* text = "Rom is Encrypted.\n Please unlock your rom first for debug.";
  EXPECT_EQ(Printed(), (Lines{"ID Check Done.\n", text}));
  EXPECT_EQ(Boxes(),
            (Lines{"ERROR\tRom is Encrypted.\\n Please unlock your rom first for debug."}));
}

TEST_F(DebugPortTest, EnterFailureAndUploadFailureAreReported) {
  chip.failOn = "WriteCmd F5 00";
  EXPECT_FALSE(port().EnterDebug(3));
  EXPECT_EQ(Printed(), (Lines{"Enter DebugMode Failed."}));
  // A failed enter is printed but not boxed.
  EXPECT_TRUE(Boxes().empty());

  ClearPrinted();
  chip.calls.clear();
  chip.failOn = "ReadStream F5 17 0000+0400";
  EXPECT_FALSE(port().EnterDebug(3));
  // The upload stops at the failing stream, so F5 21 never follows it.
  EXPECT_EQ(chip.calls.back(), "ReadStream F5 17 0000+0400"); // the end command is not sent
  EXPECT_EQ(Printed(), (Lines{"ID Check Done.\n", "Rom Read Failed.\n",
                              "Please Check Connection!!!\n", "Code Upload Failed."}));
  EXPECT_EQ(Boxes(), (Lines{"ERROR\tPlease Check Connection!!!\\n", "ERROR\tCode Upload Failed."}));

  // Kind 2 ignores the fetch's result.
  ClearPrinted();
  // failOn still matches this same stream, because it is never cleared, yet kind 2 succeeds.
  EXPECT_TRUE(port().EnterDebug(2));
}

TEST_F(DebugPortTest, CodeReadsOutsideTheCodeMemoryLeaveTheBufferAlone) {
  ASSERT_TRUE(port().EnterDebug(2));
  uint8_t buffer[16];
  std::fill(buffer, buffer + 16, 0xAB);
  // 0x3F8+16 runs past the 0x400 end. The call still returns true but leaves the buffer's 0xAB
  // bytes in place, and a null buffer is accepted too.
  EXPECT_TRUE(port().ReadCode(buffer, 0x3F8, 16));
  EXPECT_TRUE(port().ReadCode(nullptr, 0, 4));
  EXPECT_EQ(buffer[0], 0xAB);
  chip.calls.clear();
  // Code writes return true without sending anything.
  EXPECT_TRUE(port().WriteCode(buffer, 0, 4));
  EXPECT_TRUE(chip.calls.empty());
}

TEST_F(DebugPortTest, NoCodeAreaFailsTheUploadCleanly) {
  // Code type 0 leaves no code area. The upload fails, while ReadCode reports success and leaves
  // the buffer alone.
  Configure(0);
  EXPECT_FALSE(port().EnterDebug(3));
  EXPECT_EQ(Printed().back(), "Code Upload Failed.");
  uint8_t b[2] = {7, 7};
  EXPECT_TRUE(port().ReadCode(b, 0, 2));
  EXPECT_EQ(b[0], 7);
}

TEST_F(DebugPortTest, EepromReadsTheWholeAreaAndWritesEveryRange) {
  uint8_t buffer[8] = {};
  // Each read fetches the whole 64-byte area, whatever window is asked for. 56+8 fits; 60+8 = 68
  // does not and returns false, but only after the full read has been sent.
  EXPECT_TRUE(port().ReadEeprom(buffer, 56, 8));
  EXPECT_EQ(buffer[7], 0xEE);
  EXPECT_FALSE(port().ReadEeprom(buffer, 60, 8));
  EXPECT_EQ(chip.calls, (Lines{"WriteCmd F5 28", "ReadStream F5 1B 0000+0040", "WriteCmd F5 29",
                               "WriteCmd F5 28", "ReadStream F5 1B 0000+0040", "WriteCmd F5 29"}));
  chip.calls.clear();
  uint8_t a[2] = {1, 2}, b[2] = {3, 4};
  // Each write resends every range written so far. The second call therefore repeats 0x0000+2
  // before sending 0x0010+2.
  EXPECT_TRUE(port().WriteEeprom(a, 0, 2));
  EXPECT_TRUE(port().WriteEeprom(b, 0x10, 2));
  EXPECT_EQ(chip.calls,
            (Lines{"WriteCmd F5 26", "WriteStream F5 1A 0000+0002 01 02", "WriteCmd F5 27",
                   "WriteCmd F5 26", "WriteStream F5 1A 0000+0002 01 02",
                   "WriteStream F5 1A 0010+0002 03 04", "WriteCmd F5 27"}));
  // Without an EEPROM nothing is sent at all.
  Configure(1, 0x4B590101, 0);
  EXPECT_FALSE(port().ReadEeprom(buffer, 0, 1));
  EXPECT_TRUE(chip.calls.empty());
}

// ReadPc and Run each read the PC. Run then sends it back as 3412 (0x12 is the low byte). WritePc
// keeps only the low 16 bits of 0xFF001234. Halt, Step and ResetTarget each send one command, and
// Noop sends nothing.
TEST_F(DebugPortTest, ExecutionControlRequests) {
  uint8_t pc[2] = {};
  EXPECT_TRUE(port().ReadPc(pc));
  EXPECT_TRUE(port().Run());
  EXPECT_TRUE(port().WritePc(0xFF001234));
  EXPECT_TRUE(port().Halt());
  EXPECT_TRUE(port().Step());
  EXPECT_TRUE(port().ResetTarget());
  EXPECT_TRUE(port().Noop());
  EXPECT_EQ(chip.calls, (Lines{"ReadCmd_bytes F5 09 2", "ReadCmd_bytes F5 09 2",
                               "WriteCmd_statcode F5 06 3412", "WriteCmd_statcode F5 08 1234",
                               "WriteCmd F5 03", "WriteCmd F5 05", "WriteCmd F5 04"}));
  EXPECT_EQ(pc[0], 0x12);
  EXPECT_EQ(pc[1], 0x34);
  chip.calls.clear();
  chip.failOn = "ReadCmd_bytes F5 09 2";
  // A failed PC read ends Run before anything else is sent.
  EXPECT_FALSE(port().Run());
  EXPECT_EQ(chip.calls.size(), 1u);
}

TEST_F(DebugPortTest, StopStatusLooksAtTheFirstFourBytes) {
  // The chip counts as stopped when any of the first four status bytes is nonzero. Bytes 4 to 6,
  // such as the 3 and 1 of the first case, are ignored.
  struct {
    uint8_t status[7];
    bool stopped;
  } cases[] = {{{0, 0, 0, 0, 3, 1, 0}, false},
               {{0, 0, 0, 1, 0, 0, 0}, true},
               {{1, 1, 1, 1, 2, 0xFF, 0}, true}};
  for (const auto& c : cases) {
    std::copy(c.status, c.status + 7, chip.status);
    // Starting at the opposite value proves that QueryStopped wrote the flag.
    bool stopped = !c.stopped;
    EXPECT_TRUE(port().QueryStopped(&stopped));
    EXPECT_EQ(stopped, c.stopped);
  }
  chip.failOn = "ReadCmd_bytes F5 0D 7";
  // On a failed read the flag keeps its old value.
  bool untouched = true;
  EXPECT_FALSE(port().QueryStopped(&untouched));
  EXPECT_TRUE(untouched);
}

TEST_F(DebugPortTest, BreakpointWordsAndTheIndexLimit) {
  // BpNum 4: indexes 0 to 4 exist.
  EXPECT_TRUE(port().SetBreakpoint(0x00012345, 4));
  EXPECT_FALSE(port().SetBreakpoint(0x100, 5));
  EXPECT_TRUE(port().ClearBreakpoint(0x00012345, 4));
  EXPECT_FALSE(port().ClearBreakpoint(0x100, 5));
  EXPECT_EQ(chip.calls, (Lines{"WriteCmd_bytes F5 0A 45 23 01 00 04 00 00 00 00 00 00 00",
                               "WriteCmd_bytes F5 0B 45 23 01 00 04 00 00 00 00 00 00 00"}));
}

TEST_F(DebugPortTest, FailedExitIsPrintedAndBoxed) {
  EXPECT_TRUE(port().ExitDebug());
  // Exit uses group F4, not F5. Its printed text differs from its box text.
  chip.failOn = "WriteCmd F4 01";
  EXPECT_FALSE(port().ExitDebug());
  EXPECT_EQ(Printed(), (Lines{"Debug Exit Failed!!!"}));
  EXPECT_EQ(Boxes(), (Lines{"ERROR\tPlease Check Connection!!!"}));
}

TEST_F(DebugPortTest, RamSpacesUseTheirOwnCommands) {
  uint8_t b[4] = {};
  // Each RAM space has its own read and write command, and the address and length are passed
  // through unchanged.
  EXPECT_TRUE(port().ReadData(b, 0x10, 4));
  EXPECT_TRUE(port().ReadIdata(b, 0x80, 4));
  EXPECT_TRUE(port().ReadSfr(b, 0xF0, 4));
  EXPECT_TRUE(port().ReadXdata(b, 0x20, 4));
  const uint8_t w[4] = {9, 8, 7, 6};
  EXPECT_TRUE(port().WriteData(w, 0x10, 4));
  EXPECT_TRUE(port().WriteIdata(w, 0x80, 4));
  EXPECT_TRUE(port().WriteSfr(w, 0xF0, 4));
  EXPECT_TRUE(port().WriteXdata(w, 0x20, 4));
  EXPECT_EQ(chip.calls, (Lines{"ReadStream F5 11 0010+0004", "ReadStream F5 13 0080+0004",
                               "ReadStream F5 0F 00F0+0004", "ReadStream F5 15 0020+0004",
                               "WriteStream F5 10 0010+0004 09 08 07 06",
                               "WriteStream F5 12 0080+0004 09 08 07 06",
                               "WriteStream F5 0E 00F0+0004 09 08 07 06",
                               "WriteStream F5 14 0020+0004 09 08 07 06"}));
}

} // namespace
