// The request module in-process against a fake device: packet sequences byte
// for byte, answer checks, failure rows, locking and progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#if defined(_WIN32) && defined(__i386__)
#include <float.h>
#endif

#include "DebugCmdProcess.h"
#include "FakeDevice.h"

namespace {

using testsupport::AnsweringProbe;

// Command codes handed to AnsweringProbe by the fixture. The stream reads in these tests use codes
// from this list (0x13, 0x0A, 0x15).
constexpr uint8_t kReadCommands[] = {0x0A, 0x13, 0x0F, 0x11, 0x15};

// Reads four bytes starting at `at` as one big-endian value. For example, bytes 00 00 01 00 at
// offset 6 give 0x100 = 256. The caller must keep at + 3 within the 64-byte payload.
uint32_t Big32(const Payload& p, size_t at) {
  return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
}

// Each test gets its own FakeDevice and DebugCmdProcess, with the module already bound to the
// device. echoXor is passed through to the probe; MismatchedEcho passes 0x10.
class RequestModule : public ::testing::Test {
protected:
  explicit RequestModule(uint8_t echoXor = 0)
      : device(AnsweringProbe({std::begin(kReadCommands), std::end(kReadCommands)}, echoXor)) {
    // Binding the module also sets the device's read wait, as the first test checks (2000 ms).
    module.Request_DeviceInit(&device);
  }
  // Sent payloads of one type.
  std::vector<Payload> SentOfType(uint8_t type) const {
    std::vector<Payload> out;
    for (const auto& p : device.sent)
      if (p[1] == type)
        out.push_back(p);
    return out;
  }

  // Declared before the module, so the device is built first and destroyed last, and it outlives
  // the module that points at it.
  FakeDevice device;
  DebugCmdProcess module;
};

TEST_F(RequestModule, DeviceInitSetsTheReadWaitTo2000) {
  EXPECT_EQ(2000, device.waitMs);
  EXPECT_TRUE(module.SetRequestWaitTime(345));
  EXPECT_EQ(345, device.waitMs);
}

// 1000 bytes at 0x0000, unit size 256: four chunks with 5, 5, 5 and 4 data
// packets, each chunk answered by one response.
TEST_F(RequestModule, WriteStreamOf1000BytesMatchesTheExampleByteForByte) {
  std::vector<uint8_t> data(1000);
  // i * 7 + 1 wraps modulo 256, so neighbouring bytes differ and a slice copied from the wrong
  // offset shows up.
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i * 7 + 1);
  ASSERT_TRUE(module.WriteStream(0xF4, 0x07, data.data(), 0x0000, 1000));

  // 1000 = 3 x 256 + 232: three full units and a short last chunk.
  const uint32_t chunkLengths[] = {256, 256, 256, 232};
  // Each chunk is cut into 60-byte slices: 256 = 4 x 60 + 16 and 232 = 3 x 60 + 52.
  const std::vector<std::vector<int>> sizes = {
      {60, 60, 60, 60, 16}, {60, 60, 60, 60, 16}, {60, 60, 60, 60, 16}, {60, 60, 60, 52}};
  // `at` walks device.log, which holds successful sends and reads in the order they happened.
  size_t at = 0;
  uint32_t streamOffset = 0;
  for (int chunk = 0; chunk < 4; ++chunk) {
    ASSERT_LT(at, device.log.size());
    const auto& cmd = device.log[at++];
    ASSERT_TRUE(cmd.send);
    // Command layout: byte 1 is type 1, byte 2 the group, byte 3 the command, bytes 6-9 the
    // address and 10-13 the length, both big-endian. Every other byte must be zero.
    Payload expected{};
    expected[1] = 1;
    expected[2] = 0xF4;
    expected[3] = 0x07;
    for (int i = 0; i < 4; ++i) {
      // For i = 0 the shift is 24, which gives the high byte. Chunk 1's address 256 becomes 00 00
      // 01 00.
      expected[6 + i] = static_cast<uint8_t>((chunk * 256) >> (24 - 8 * i));
      expected[10 + i] = static_cast<uint8_t>(chunkLengths[chunk] >> (24 - 8 * i));
    }
    EXPECT_EQ(expected, cmd.payload) << "chunk " << chunk;
    for (int n : sizes[chunk]) {
      const auto& d = device.log[at++];
      ASSERT_TRUE(d.send);
      // Data packet layout: type 3 in byte 1, the slice length in byte 3, the slice from byte 4
      // on. Bytes 0 and 2 and the tail stay zero.
      Payload e{};
      e[1] = 3;
      e[3] = static_cast<uint8_t>(n);
      std::copy_n(data.begin() + streamOffset, n, e.begin() + 4);
      EXPECT_EQ(e, d.payload) << "chunk " << chunk << " offset " << streamOffset;
      streamOffset += n;
    }
    // Exactly one read follows each chunk's data packets, and it comes before the next command.
    ASSERT_FALSE(device.log[at++].send); // the chunk's response
  }
  // Nothing may be sent or read after the last chunk's response.
  EXPECT_EQ(at, device.log.size());
  // The second chunk's command, as written out in the protocol's example.
  const uint8_t head[] = {0x00, 0x01, 0xF4, 0x07, 0x00, 0x00, 0x00,
                          0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00};
  // Chunk 0 uses log entries 0 (command), 1-5 (data) and 6 (response), so entry 7 is chunk 1's
  // command. It carries address 0x100 and length 0x100.
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), device.log[7].payload.begin()));
}

TEST_F(RequestModule, ReadStreamOf600BytesIssuesThreeChunks) {
  // Eight guard bytes of 0xCC past the 600 requested show whether the module writes beyond the
  // length.
  std::vector<uint8_t> buffer(600 + 8, 0xCC);
  ASSERT_TRUE(module.ReadStream(0xF5, 0x13, buffer.data(), 0x1000, 600));
  auto commands = SentOfType(1);
  ASSERT_EQ(3u, commands.size());
  // 600 = 256 + 256 + 88, and each address advances by the previous chunk's length.
  const uint32_t expected[3][2] = {{0x1000, 256}, {0x1100, 256}, {0x1200, 88}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(expected[i][0], Big32(commands[i], 6));
    EXPECT_EQ(expected[i][1], Big32(commands[i], 10));
    // Stream commands leave byte 14 zero, unlike WriteCmd_bytes, which puts a flag there.
    EXPECT_EQ(0, commands[i][14]);
  }
  // Reads per chunk: 5 + 1, 5 + 1, 2 + 1.
  EXPECT_EQ(15, device.reads);
  // A read stream sends only its command packets; all data comes back through reads.
  EXPECT_EQ(3u, device.sent.size());
  // The test expects byte i to equal the low byte of 0x1000 + i.
  for (size_t i = 0; i < 600; ++i)
    ASSERT_EQ(static_cast<uint8_t>(0x1000 + i), buffer[i]) << i;
  for (size_t i = 600; i < buffer.size(); ++i)
    EXPECT_EQ(0xCC, buffer[i]);
}

struct DataPacketCase {
  uint32_t length;
  std::vector<int> sizes;
};
class WriteStreamSlices : public RequestModule,
                          public ::testing::WithParamInterface<DataPacketCase> {};

// Byte 3 of each type-3 packet is the slice length, collected in sending order.
TEST_P(WriteStreamSlices, CutsDataInto60ByteSlices) {
  std::vector<uint8_t> data(GetParam().length, 0x11);
  ASSERT_TRUE(module.WriteStream(0xF5, 0x14, data.data(), 0, GetParam().length));
  std::vector<int> sizes;
  for (const auto& p : SentOfType(3))
    sizes.push_back(p[3]);
  EXPECT_EQ(GetParam().sizes, sizes);
}

// The 257 case spans two chunks. 256 gives 60 x 4 + 16, then the last byte goes alone, so slices
// never carry across a chunk boundary.
INSTANTIATE_TEST_SUITE_P(Lengths, WriteStreamSlices,
                         ::testing::Values(DataPacketCase{1, {1}}, DataPacketCase{60, {60}},
                                           DataPacketCase{61, {60, 1}},
                                           DataPacketCase{256, {60, 60, 60, 60, 16}},
                                           DataPacketCase{257, {60, 60, 60, 60, 16, 1}}));

// flag and sentCount are the bytes expected at offsets 14 and 15 of the single command; the inline
// bytes follow from offset 16.
struct InlineCase {
  uint32_t count;
  bool nullBytes;
  uint8_t flag;
  uint8_t sentCount;
};
class InlineBytes : public RequestModule, public ::testing::WithParamInterface<InlineCase> {};

TEST_P(InlineBytes, CountIsTakenAsAByteAndCappedAt48) {
  uint8_t bytes[300];
  for (int i = 0; i < 300; ++i)
    bytes[i] = static_cast<uint8_t>(i + 1);
  ASSERT_TRUE(
      module.WriteCmd_bytes(0xF5, 0x0A, GetParam().nullBytes ? nullptr : bytes, GetParam().count));
  // Inline bytes travel inside the command itself, so no data packets go out.
  ASSERT_EQ(1u, device.sent.size());
  const Payload& p = device.sent[0];
  Payload expected{};
  expected[1] = 1;
  expected[2] = 0xF5;
  expected[3] = 0x0A;
  expected[14] = GetParam().flag;
  expected[15] = GetParam().sentCount;
  std::copy_n(bytes, GetParam().sentCount, expected.begin() + 16);
  EXPECT_EQ(expected, p);
}

// The count is truncated to a byte before the cap. 60 becomes 48, and 300 becomes 300 mod 256 =
// 44, which is under 48 and so is sent whole. Zero still sets flag 1, while a null pointer gives
// flag 0 and count 0 whatever count says.
INSTANTIATE_TEST_SUITE_P(Counts, InlineBytes,
                         ::testing::Values(InlineCase{12, false, 1, 12},
                                           InlineCase{60, false, 1, 48},
                                           InlineCase{300, false, 1, 44},
                                           InlineCase{0, false, 1, 0}, InlineCase{5, true, 0, 0}));

TEST_F(RequestModule, StreamWithoutBufferIsAPlainCommand) {
  // With a null buffer neither stream call chunks anything. Each becomes a single command with
  // address and length zero, answered by one read.
  ASSERT_TRUE(module.WriteStream(0xF4, 0x07, nullptr, 0x1234, 1000));
  ASSERT_TRUE(module.ReadStream(0xF4, 0x0A, nullptr, 0x1234, 1000));
  ASSERT_EQ(2u, device.sent.size());
  for (const auto& p : device.sent) {
    EXPECT_EQ(1, p[1]);
    EXPECT_EQ(0u, Big32(p, 6));
    EXPECT_EQ(0u, Big32(p, 10));
  }
  EXPECT_EQ(2, device.reads);
}

TEST_F(RequestModule, StatusWordsGoOutAndComeBackBigEndian) {
  uint16_t word = 0xA1B2;
  // The status word goes out big-endian in bytes 4-5, and a null pointer sends zeros there.
  ASSERT_TRUE(module.WriteCmd_statcode(0xF5, 0x08, &word));
  ASSERT_TRUE(module.WriteCmd_statcode(0xF5, 0x08, nullptr));
  EXPECT_EQ(0xA1, device.sent[0][4]);
  EXPECT_EQ(0xB2, device.sent[0][5]);
  EXPECT_EQ(0, device.sent[1][4]);
  EXPECT_EQ(0, device.sent[1][5]);
  uint16_t status = 0;
  // The test expects the reply's status 0x1234. A null output pointer still succeeds and just
  // drops it.
  ASSERT_TRUE(module.ReadCmd_statcode(0xF5, 0x0D, &status));
  EXPECT_EQ(0x1234, status);
  EXPECT_TRUE(module.ReadCmd_statcode(0xF5, 0x0D, nullptr));
  EXPECT_TRUE(module.ReadCmd(0xF5, 0x0D));
  EXPECT_TRUE(module.WriteCmd(0xF3, 0x01));
}

TEST_F(RequestModule, ReplyBytesAreCappedAt48AndOptional) {
  uint8_t reply[64];
  std::fill(std::begin(reply), std::end(reply), 0xCC);
  // At most 48 reply bytes are copied even when 100 are asked for, so reply[48] keeps its 0xCC.
  // The test expects reply byte i to be 0x40 + i.
  ASSERT_TRUE(module.ReadCmd_bytes(0xF3, 0x00, reply, 100));
  for (int i = 0; i < 48; ++i)
    ASSERT_EQ(0x40 + i, reply[i]);
  EXPECT_EQ(0xCC, reply[48]);
  std::fill(std::begin(reply), std::end(reply), 0xCC);
  ASSERT_TRUE(module.ReadCmd_bytes(0xF3, 0x00, reply, 4));
  EXPECT_EQ(0x43, reply[3]);
  EXPECT_EQ(0xCC, reply[4]);
  // Asking for bytes without a buffer still completes the transaction.
  EXPECT_TRUE(module.ReadCmd_bytes(0xF3, 0x00, nullptr, 38));
}

TEST_F(RequestModule, ZeroLengthStreamSendsTheResetAndReportsMinus15) {
  uint8_t buffer[4] = {};
  // A zero length fails, sends only a reset packet (type 5) and reports RequestReset.
  EXPECT_FALSE(module.WriteStream(0xF4, 0x07, buffer, 0, 0));
  ASSERT_EQ(1u, device.sent.size());
  EXPECT_EQ(5, device.sent[0][1]);
  EXPECT_EQ(RequestReset, module.GetLastError());
  // The next transaction clears the flag.
  EXPECT_TRUE(module.WriteCmd(0xF4, 0x00));
  // Only the next successful transaction replaces RequestReset with LlOk.
  EXPECT_EQ(LlOk, module.GetLastError());
}

TEST_F(RequestModule, UnitSizeZeroIsRefusedAndOtherSizesCutTheStream) {
  std::vector<uint8_t> data(300);
  // A unit size of zero is ignored, so 300 bytes still split as 256 + 44.
  module.ResetWRUnitSize(0);
  ASSERT_TRUE(module.WriteStream(0xF4, 0x07, data.data(), 0, 300));
  EXPECT_EQ(2u, SentOfType(1).size()); // still 256 + 44
  // Clearing `sent` makes SentOfType count only the second stream.
  device.sent.clear();
  module.ResetWRUnitSize(100);
  ASSERT_TRUE(module.WriteStream(0xF4, 0x07, data.data(), 0x40, 300));
  auto commands = SentOfType(1);
  ASSERT_EQ(3u, commands.size());
  // With unit size 100 the chunks start at 0x40, 0xA4 and 0x108 = 0x40 + 200, each 100 long.
  EXPECT_EQ(0x40u + 200, Big32(commands[2], 6));
  EXPECT_EQ(100u, Big32(commands[2], 10));
}

// Echo of 0xF4 instead of 0xE4: no reset, the device's code (0) remains.
class MismatchedEcho : public RequestModule {
protected:
  // The hand-written probes below answer with byte 2 set to the group with bit 0x10 cleared (0xF4
  // becomes 0xE4). This fixture skews that echo.
  MismatchedEcho() : RequestModule(0x10) {}
};

TEST_F(MismatchedEcho, FailsWithoutResetAndLeavesTheDeviceCode) {
  std::vector<uint8_t> buffer(120);
  // The stream stops after its first command: no data is taken in, no reset goes out, and the
  // error stays as the device last reported it.
  EXPECT_FALSE(module.ReadStream(0xF4, 0x0A, buffer.data(), 0, 120));
  EXPECT_EQ(LlOk, module.GetLastError());
  EXPECT_TRUE(SentOfType(5).empty());
  EXPECT_EQ(1u, device.sent.size());
}

TEST_F(RequestModule, ResetRequestReportsMinus15UntilTheNextCommand) {
  // Reading the error does not clear the reset flag; only a later command does.
  EXPECT_TRUE(module.ResetRequest());
  EXPECT_EQ(RequestReset, module.GetLastError());
  EXPECT_EQ(RequestReset, module.GetLastError());
  EXPECT_TRUE(module.ReadCmd(0xF5, 0x0D));
  EXPECT_EQ(LlOk, module.GetLastError());
}

TEST(RequestModuleReset, UnansweredResetStillSetsTheFlag) {
  // With an empty probe, sends succeed but nothing is ever queued, so the reset's answer times
  // out. RequestReset is still reported.
  FakeDevice device; // never answers
  DebugCmdProcess module;
  module.Request_DeviceInit(&device);
  EXPECT_FALSE(module.ResetRequest());
  EXPECT_EQ(RequestReset, module.GetLastError());
  // A reset that cannot even be sent leaves things as they were.
  DebugCmdProcess other;
  FakeDevice broken;
  other.Request_DeviceInit(&broken);
  // Set after binding, so from then on every send fails, the reset included. The device's
  // LlWriteFailed is then what the module reports.
  broken.failSendsFrom = 0;
  EXPECT_FALSE(other.ResetRequest());
  EXPECT_EQ(LlWriteFailed, other.GetLastError());
}

TEST(RequestModuleUnbound, FailsWithoutADevice) {
  // An unbound module fails every call, including setting the wait time, and reports LlNoDevice.
  DebugCmdProcess module;
  EXPECT_FALSE(module.WriteCmd(0xF4, 0x00));
  EXPECT_FALSE(module.ResetRequest());
  EXPECT_FALSE(module.SetRequestWaitTime(10));
  EXPECT_EQ(LlNoDevice, module.GetLastError());
}

// Failure rows: which report fails, what goes out afterwards, what the
// module reports.
struct FailureCase {
  const char* name;
  // Indices count every Send call, failed ones included, because FakeDevice records each one in
  // `sent`.
  int failSendsFrom; // -1: sends work
  int failSendsUntil;
  uint8_t silentCommand; // the probe ignores this command code (0: none)
  bool result;
  int32_t lastError;
  // Whether a type-5 packet appears among the successful sends.
  bool resetWentOut;
};

class FailureRows : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureRows, ReportsAsTheTableSays) {
  const auto& c = GetParam();
  auto inner = AnsweringProbe({0x0A});
  // Set by a command carrying silentCommand's code and cleared by a reset. Every payload sent in
  // between goes unanswered, and the reset itself is passed to the inner probe.
  bool silent = false; // from the ignored command until the reset
  FakeDevice device([&](const Payload& p) -> std::vector<Payload> {
    if (p[1] == 1 && p[3] == c.silentCommand)
      silent = true;
    if (p[1] == 5)
      silent = false;
    return silent ? std::vector<Payload>{} : inner(p);
  });
  DebugCmdProcess module;
  module.Request_DeviceInit(&device);
  device.failSendsFrom = c.failSendsFrom;
  device.failSendsUntil = c.failSendsUntil;
  // 200 bytes fit one chunk. Send 0 is the command, sends 1-4 carry 60, 60, 60 and 20 bytes, and
  // the reset would be send 5.
  std::vector<uint8_t> data(200);
  EXPECT_EQ(c.result, module.WriteStream(0xF4, 0x07, data.data(), 0, 200));
  EXPECT_EQ(c.lastError, module.GetLastError());
  bool reset = false;
  // The log holds only successful sends, so a reset whose send failed does not count.
  for (const auto& e : device.log)
    reset = reset || (e.send && e.payload[1] == 5);
  EXPECT_EQ(c.resetWentOut, reset);
}

// WriteFails breaks only send 2, the second data packet, so the reset at send 3 goes out.
// ResetCannotBeSent breaks everything from send 2, the reset included. In ReadTimesOut the silent
// code 0x07 is the stream's own command, so the chunk's response never arrives.
INSTANTIATE_TEST_SUITE_P(Rows, FailureRows,
                         ::testing::Values(
                             // a data report cannot be written: reset, -15
                             FailureCase{"WriteFails", 2, 3, 0, false, RequestReset, true},
                             // the answer does not arrive: reset, -15
                             FailureCase{"ReadTimesOut", -1, -1, 0x07, false, RequestReset, true},
                             // even the reset cannot be sent: the device's code
                             FailureCase{"ResetCannotBeSent", 2, -1, 0, false, LlWriteFailed,
                                         false},
                             FailureCase{"AllWell", -1, -1, 0, true, LlOk, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Answers the probe never gives must not run past the caller's buffer.
struct BadDataCase {
  const char* name;
  uint32_t length;
  // Each count goes into byte 3 of one type-4 packet; a type-2 response then closes the chunk.
  std::vector<uint8_t> counts; // data packets the probe sends for the one chunk
};
class BadReadData : public ::testing::TestWithParam<BadDataCase> {};

TEST_P(BadReadData, FailsWithResetAndLeavesTheRestOfTheBufferAlone) {
  const auto& c = GetParam();
  // Resets are answered with a bare type-5 packet. A command gets the scripted data packets filled
  // with 0x77, then a response echoing the group with bit 0x10 cleared.
  FakeDevice device([&](const Payload& p) -> std::vector<Payload> {
    std::vector<Payload> out;
    if (p[1] == 5) {
      Payload r{};
      r[1] = 5;
      out.push_back(r);
    } else if (p[1] == 1) {
      for (uint8_t n : c.counts) {
        Payload d{};
        d[1] = 4;
        d[3] = n;
        std::fill(d.begin() + 4, d.end(), 0x77);
        out.push_back(d);
      }
      Payload r{};
      r[1] = 2;
      r[2] = p[2] & ~0x10;
      out.push_back(r);
    }
    return out;
  });
  DebugCmdProcess module;
  module.Request_DeviceInit(&device);
  // 64 guard bytes past the length catch any write beyond the requested range.
  std::vector<uint8_t> buffer(c.length + 64, 0xCC);
  EXPECT_FALSE(module.ReadStream(0xF5, 0x15, buffer.data(), 0, c.length));
  EXPECT_EQ(RequestReset, module.GetLastError());
  for (size_t i = c.length; i < buffer.size(); ++i)
    ASSERT_EQ(0xCC, buffer[i]) << i;
}

// A 70-byte read is one chunk expecting 60 + 10. The cases are a count above 60, a total of 120,
// 11 against 10, 69 against 70, zeros, and a missing second packet. Each must fail with a reset.
INSTANTIATE_TEST_SUITE_P(Answers, BadReadData,
                         ::testing::Values(BadDataCase{"CountOver60", 70, {61, 9}},
                                           BadDataCase{"MoreThanAskedFor", 70, {60, 60}},
                                           BadDataCase{"OneByteTooMany", 10, {11}},
                                           // fewer bytes than asked for: the buffer
                                           // would keep bytes the probe never sent
                                           BadDataCase{"ShortLastPacket", 70, {60, 9}},
                                           BadDataCase{"ZeroCounts", 70, {0, 0}},
                                           BadDataCase{"OnePacketMissing", 70, {60}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A chunk that comes short cannot be made up by the next one running over:
// every byte must land at the address it was read from.
TEST(RequestModuleData, ShortChunkMadeUpByTheNextFails) {
  // Captured by reference so the probe can tell the first command from the second.
  int chunk = 0;
  FakeDevice device([&](const Payload& p) -> std::vector<Payload> {
    std::vector<Payload> out;
    if (p[1] == 5) {
      Payload r{};
      r[1] = 5;
      out.push_back(r);
    } else if (p[1] == 1) {
      // 300 bytes, unit size 256: 250 bytes for the first chunk, 50 for the second.
      std::vector<uint8_t> counts =
          chunk++ == 0 ? std::vector<uint8_t>{60, 60, 60, 60, 10} : std::vector<uint8_t>{50};
      for (uint8_t n : counts) {
        Payload d{};
        d[1] = 4;
        d[3] = n;
        out.push_back(d);
      }
      Payload r{};
      r[1] = 2;
      r[2] = p[2] & ~0x10;
      out.push_back(r);
    }
    return out;
  });
  DebugCmdProcess module;
  module.Request_DeviceInit(&device);
  std::vector<uint8_t> buffer(300, 0xCC);
  EXPECT_FALSE(module.ReadStream(0xF4, 0x0A, buffer.data(), 0, 300));
  EXPECT_EQ(RequestReset, module.GetLastError());
}

TEST(RequestModuleData, DataPacketWhereNoReadStreamRunsFails) {
  // The one answer of a plain command is a data packet with a matching echo
  // byte: there is no stream buffer to put it in.
  FakeDevice device([](const Payload& p) -> std::vector<Payload> {
    Payload d{};
    // Resets get a type-5 answer; everything else gets a one-byte data packet holding 0x99.
    d[1] = p[1] == 5 ? 5 : 4;
    d[2] = 0xE4;
    d[3] = 1;
    d[4] = 0x99;
    return {d};
  });
  DebugCmdProcess module;
  module.Request_DeviceInit(&device);
  EXPECT_FALSE(module.WriteCmd(0xF4, 0x00));
  EXPECT_EQ(RequestReset, module.GetLastError());
  uint8_t data[10] = {};
  EXPECT_FALSE(module.WriteStream(0xF4, 0x07, data, 0, 10));
  EXPECT_EQ(RequestReset, module.GetLastError());
  // The failed stream must not have written the stray data byte into the caller's buffer.
  EXPECT_EQ(0, data[0]);
}

// A device that notices packets of two transactions mixed.
class InterleaveCheckingProbe {
public:
  // A command opens a transaction, and a second command while one is open marks interleaving. So
  // does a data packet with nothing open or with a nonzero byte 2. Any response among the answers
  // closes the transaction.
  std::vector<Payload> operator()(const Payload& p) {
    std::vector<Payload> out = inner_(p);
    if (p[1] == 1) {
      if (open_)
        interleaved = true;
      open_ = true;
      owner_ = p[3];
    } else if (p[1] == 3 && (!open_ || p[2] != 0)) {
      interleaved = true;
    }
    for (const auto& r : out)
      if (r[1] == 2)
        open_ = false;
    return out;
  }
  bool interleaved = false;

private:
  FakeDevice::Probe inner_ = AnsweringProbe({0x0A});
  bool open_ = false;
  uint8_t owner_ = 0;
};

TEST(RequestModuleThreads, TransactionsNeverInterleaveAndProgressStaysBelow100) {
  // Shared so that the copy held by the device's probe and the test read the same flag.
  auto checker = std::make_shared<InterleaveCheckingProbe>();
  FakeDevice device([checker](const Payload& p) { return (*checker)(p); });
  // Every Send and Read spins 50 µs while holding the device mutex. This widens the gaps in which
  // the two modules could mix their packets.
  device.pace = std::chrono::microseconds(50);
  // Two modules on one device: the locking must keep their transactions apart, not only calls
  // within one module.
  DebugCmdProcess a, b;
  a.Request_DeviceInit(&device);
  b.Request_DeviceInit(&device);

  // `polling` holds the transfers back until at least one sample exists, so max_element below has
  // a value. `samples` is touched only by the poller until its join.
  std::atomic<bool> done{false}, polling{false};
  std::vector<uint8_t> samples;
  std::thread poller([&] {
    while (!done) {
      samples.push_back(a.GetBGTaskProgress());
      polling = true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  while (!polling)
    std::this_thread::yield();
  std::vector<uint8_t> data(8 * 1024, 0x5A);
  bool okA = true, okB = true;
  std::thread ta([&] {
    // WriteStream sits on the left of &&, so all three writes run even after one fails.
    for (int i = 0; i < 3; ++i)
      okA = a.WriteStream(0xF4, 0x07, data.data(), 0, uint32_t(data.size())) && okA;
  });
  std::thread tb([&] {
    std::vector<uint8_t> in(1024);
    for (int i = 0; i < 20; ++i)
      okB = b.ReadStream(0xF4, 0x0A, in.data(), 0, 1024) && b.WriteCmd(0xF5, 0x03) && okB;
  });
  ta.join();
  tb.join();
  done = true;
  poller.join();
  EXPECT_TRUE(okA);
  EXPECT_TRUE(okB);
  EXPECT_FALSE(checker->interleaved);
  uint8_t highest = *std::max_element(samples.begin(), samples.end());
  EXPECT_GT(highest, 0);
  EXPECT_LT(highest, 100);
  // Progress never reaches 100 during or after a write, yet an 8 KiB write is sampled at 90 or
  // more.
  EXPECT_EQ(highest >= 90, true) << "a long write should get near its end: " << int(highest);
  // After the call the last value stays.
  uint8_t last = a.GetBGTaskProgress();
  EXPECT_GT(last, 0);
  EXPECT_EQ(last, a.GetBGTaskProgress());
}

TEST(RequestModuleThreads, ProgressRisesDuringOneLongWrite) {
  // An empty command list; the transfer is a write only.
  FakeDevice device(AnsweringProbe({}));
  device.pace = std::chrono::microseconds(100);
  DebugCmdProcess module;
  module.Request_DeviceInit(&device);
  std::vector<uint8_t> data(16 * 1024);
  std::atomic<bool> done{false}, polling{false};
  std::vector<uint8_t> samples;
  std::thread poller([&] {
    while (!done) {
      samples.push_back(module.GetBGTaskProgress());
      polling = true;
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  while (!polling)
    std::this_thread::yield();
  EXPECT_TRUE(module.WriteStream(0xF4, 0x07, data.data(), 0, uint32_t(data.size())));
  done = true;
  poller.join();
  ASSERT_FALSE(samples.empty());
  EXPECT_TRUE(std::is_sorted(samples.begin(), samples.end()));
  EXPECT_LT(samples.back(), 100);
  // Over a 16 KiB write the sampled progress never falls, stays below 100 and takes more than
  // three distinct values.
  EXPECT_GT(std::set<uint8_t>(samples.begin(), samples.end()).size(), 3u);
}

// Progress after each data packet is i / total x 100 computed in single
// precision and truncated, whatever precision the transacting thread's FPU
// runs at.
TEST(RequestModuleProgress, IsTheTruncatedSinglePrecisionShareOfPacketsDone) {
#if defined(_WIN32) && defined(__i386__)
  // A Windows host's threads run the x87 unit at 53-bit precision.
  unsigned int saved = _controlfp(0, 0);
  // _controlfp(0, 0) above reads the control word without changing it. Here the precision is
  // forced to 53 bits, and `saved` restores it afterwards.
  _controlfp(_PC_53, _MCW_PC);
#endif
  DebugCmdProcess module;
  std::vector<uint8_t> seen; // the progress as each packet goes out
  auto inner = AnsweringProbe({});
  // The probe runs on each successful send, so it records the progress set after the packet
  // before.
  FakeDevice device([&](const Payload& p) {
    seen.push_back(module.GetBGTaskProgress());
    return inner(p);
  });
  module.Request_DeviceInit(&device);
  // A unit size of 4096 keeps all 2880 bytes in one chunk: 2880 / 60 = 48 full data packets.
  module.ResetWRUnitSize(4096);
  std::vector<uint8_t> data(2880);
  bool ok = module.WriteStream(0xF4, 0x07, data.data(), 0, 2880);
  uint8_t last = module.GetBGTaskProgress();
#if defined(_WIN32) && defined(__i386__)
  _controlfp(saved, _MCW_PC);
#endif
  ASSERT_TRUE(ok);
  // 50 packets: the command (0), 48 data packets (1-48), the response (49);
  // the value seen at packet k is the one set after packet k - 1.
  ASSERT_EQ(49u, seen.size());
  EXPECT_EQ(0, seen[0]);
  EXPECT_EQ(0, seen[1]);   // the command sets none
  EXPECT_EQ(2, seen[2]);   // 1 / 50
  EXPECT_EQ(58, seen[30]); // 29 / 50: 0.58f * 100 rounds to 58.0f
  EXPECT_EQ(94, seen[48]); // 47 / 50
  // 48 / 50 x 100 = 96.
  EXPECT_EQ(96, last);     // 48 / 50, kept after the call
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

} // namespace
