// The device object against a scripted peer on a virtual endpoint: the same
// open, framing, wait and cancel code a real probe gets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "ScriptedPeer.h"
#include "UsbDevice.h"
#include "platform/Environment.h"

namespace {

using testsupport::MakeReport;
using testsupport::Report;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class UsbDeviceTest : public ::testing::Test {
protected:
  void TearDown() override { platform::UnsetEnv("PROBEX_VIRTUAL"); }

  // Starts a silent peer (it answers nothing unless told) and lists it.
  testsupport::ScriptedPeer& StartPeer(uint16_t pid = kProbexProductId) {
    peer = std::make_unique<testsupport::ScriptedPeer>(kProbexVendorId, pid, nullptr);
    EXPECT_TRUE(peer->Started()) << peer->Error();
    platform::SetEnv("PROBEX_VIRTUAL", peer->Path());
    return *peer;
  }
  void OpenPeer() {
    StartPeer();
    ASSERT_TRUE(device.OpenLLDevice(kProbexVendorId, kProbexProductId));
  }

  UsbDevice device;
  std::unique_ptr<testsupport::ScriptedPeer> peer;
};

TEST_F(UsbDeviceTest, StartsWithNoErrorAndLooksForIdsZeroBeforeOpen) {
  EXPECT_EQ(0, device.GetlastError());
  // IsLLDeviceExist only searches path text, so unopened paths will do.
  char sep = platform::EnvListSeparator();
  platform::SetEnv("PROBEX_VIRTUAL", std::string("/nowhere/vid_1d7f&pid_0002") + sep);
  EXPECT_FALSE(device.IsLLDeviceExist());
  platform::SetEnv("PROBEX_VIRTUAL",
                   std::string("/nowhere/vid_1d7f&pid_0002") + sep + "/nowhere/vid_0000&pid_0000");
  EXPECT_TRUE(device.IsLLDeviceExist());
  EXPECT_EQ(0, device.GetlastError());
}

TEST_F(UsbDeviceTest, ReservedOperationsAnswerFalse) {
  EXPECT_FALSE(device.ReservedOp1(1));
  EXPECT_FALSE(device.ReservedOp2(0));
}

TEST_F(UsbDeviceTest, NoDeviceGivesMinus10) {
  platform::UnsetEnv("PROBEX_VIRTUAL");
  EXPECT_FALSE(device.OpenLLDevice(kProbexVendorId, kProbexProductId));
  EXPECT_EQ(LlNoDevice, device.GetlastError());
  // Listed but nobody serving it: the open fails the same way.
  platform::SetEnv("PROBEX_VIRTUAL", platform::DefaultEndpointPath(0x1D7F, 0x0002, "absent"));
  EXPECT_FALSE(device.OpenLLDevice(kProbexVendorId, kProbexProductId));
  EXPECT_EQ(LlNoDevice, device.GetlastError());
}

TEST_F(UsbDeviceTest, EndpointWithOtherIdsIsNeitherFoundNorTouched) {
  auto& p = StartPeer(kProbexBootProductId);
  EXPECT_FALSE(device.OpenLLDevice(kProbexVendorId, kProbexProductId));
  EXPECT_EQ(LlNoDevice, device.GetlastError());
  EXPECT_FALSE(device.IsLLDeviceExist());
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(0, p.Connections());
  EXPECT_TRUE(device.OpenLLDevice(kProbexVendorId, kProbexBootProductId));
  EXPECT_TRUE(device.IsLLDeviceExist());
  EXPECT_TRUE(device.CloseLLDevice());
}

TEST_F(UsbDeviceTest, SuccessfulOpenKeepsTheEarlierError) {
  EXPECT_FALSE(device.OpenLLDevice(kProbexVendorId, kProbexProductId));
  StartPeer();
  EXPECT_TRUE(device.OpenLLDevice(kProbexVendorId, kProbexProductId));
  EXPECT_EQ(LlNoDevice, device.GetlastError());
  // Opening again while open releases the first connection instead of
  // leaking it (the endpoint takes one host at a time).
  EXPECT_TRUE(device.OpenLLDevice(kProbexVendorId, kProbexProductId));
  EXPECT_EQ(LlNoDevice, device.GetlastError());
  uint8_t byte = 7;
  EXPECT_TRUE(device.Send(&byte, 1));
  EXPECT_TRUE(peer->WaitReceived(1, 2000));
  EXPECT_TRUE(device.CloseLLDevice());
}

// Closing what is not open is no failed close: after a failed open the
// caller closes and must still read why the open failed.
TEST_F(UsbDeviceTest, ClosingWhatIsNotOpenKeepsTheError) {
  EXPECT_FALSE(device.OpenLLDevice(kProbexVendorId, kProbexProductId));
  EXPECT_TRUE(device.CloseLLDevice());
  EXPECT_EQ(LlNoDevice, device.GetlastError());
  OpenPeer();
  EXPECT_TRUE(device.CloseLLDevice());
  EXPECT_TRUE(device.CloseLLDevice());
  EXPECT_EQ(LlNoDevice, device.GetlastError());
  // Traffic on a closed device fails with the write and read-start codes.
  uint8_t data[64] = {};
  EXPECT_FALSE(device.Send(data, 64));
  EXPECT_EQ(LlWriteFailed, device.GetlastError());
  EXPECT_FALSE(device.Read(data, 64));
  EXPECT_EQ(LlReadStartFailed, device.GetlastError());
}

struct SendCase {
  uint32_t length;
  size_t reports;
};
class SendFraming : public UsbDeviceTest, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendFraming, CutsIntoReportsWithIdZeroAndZeroPadding) {
  OpenPeer();
  std::vector<uint8_t> data(GetParam().length + 1);
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(i + 1);
  // A first report marks where this send's reports begin.
  uint8_t marker[64] = {0xEE};
  ASSERT_TRUE(device.Send(marker, 64));
  ASSERT_TRUE(device.Send(data.data(), GetParam().length));
  ASSERT_TRUE(device.Send(marker, 64));
  ASSERT_TRUE(peer->WaitReceived(GetParam().reports + 2, 3000));
  auto got = peer->Received();
  ASSERT_EQ(GetParam().reports + 2, got.size());
  for (size_t r = 0; r < GetParam().reports; ++r) {
    const Report& report = got[r + 1];
    EXPECT_EQ(0, report[0]);
    for (size_t i = 0; i < 64; ++i) {
      size_t at = r * 64 + i;
      uint8_t expected = at < GetParam().length ? data[at] : 0;
      ASSERT_EQ(expected, report[1 + i]) << "report " << r << " byte " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, SendFraming,
                         ::testing::Values(SendCase{0, 0}, SendCase{1, 1}, SendCase{64, 1},
                                           SendCase{65, 2}, SendCase{128, 2}, SendCase{200, 4}));

TEST_F(UsbDeviceTest, ReadOf65BytesTakesTwoReportsAndKeepsOneByteOfTheSecond) {
  OpenPeer();
  std::array<uint8_t, 64> a{}, b{};
  for (int i = 0; i < 64; ++i) {
    a[i] = static_cast<uint8_t>(i);
    b[i] = static_cast<uint8_t>(0x80 + i);
  }
  peer->Push({MakeReport(a), MakeReport(b)});
  uint8_t buffer[66];
  std::memset(buffer, 0xCC, sizeof buffer);
  ASSERT_TRUE(device.Read(buffer, 65));
  EXPECT_EQ(0, std::memcmp(buffer, a.data(), 64));
  EXPECT_EQ(0x80, buffer[64]);
  EXPECT_EQ(0xCC, buffer[65]); // nothing past the length
  EXPECT_EQ(LlOk, device.GetlastError());
  // Length 0 reads nothing: the next report is still there for the next read.
  EXPECT_TRUE(device.Read(buffer, 0));
  peer->Push({MakeReport({9})});
  ASSERT_TRUE(device.Read(buffer, 1));
  EXPECT_EQ(9, buffer[0]);
}

TEST_F(UsbDeviceTest, ReportIdOtherThanZeroGivesMinus3) {
  OpenPeer();
  peer->Push({MakeReport({1, 2, 3}, 1)});
  uint8_t buffer[64];
  EXPECT_FALSE(device.Read(buffer, 64));
  EXPECT_EQ(LlBadReportId, device.GetlastError());
  // The device stays usable.
  peer->Push({MakeReport({4})});
  EXPECT_TRUE(device.Read(buffer, 64));
  EXPECT_EQ(LlOk, device.GetlastError());
}

TEST_F(UsbDeviceTest, NegativeWaitFailsAtOnceAndKeepsTheError) {
  OpenPeer();
  uint8_t buffer[64] = {};
  EXPECT_TRUE(device.CloseLLDevice());
  EXPECT_FALSE(device.Send(buffer, 64)); // leaves -11
  ASSERT_TRUE(device.OpenLLDevice(kProbexVendorId, kProbexProductId));
  EXPECT_TRUE(device.SetMaxReadWaitTime(-1));
  auto start = Clock::now();
  EXPECT_FALSE(device.Read(buffer, 64));
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_EQ(LlWriteFailed, device.GetlastError());
  EXPECT_TRUE(device.CloseLLDevice());
}

TEST_F(UsbDeviceTest, TimeOutCancelsTheReadAndLeavesTheNextReportIntact) {
  OpenPeer();
  EXPECT_TRUE(device.SetMaxReadWaitTime(150));
  uint8_t buffer[128];
  auto start = Clock::now();
  EXPECT_FALSE(device.Read(buffer, 128)); // stops at the first missing report
  long long waited = MsSince(start);
  EXPECT_EQ(LlReadTimeout, device.GetlastError());
  EXPECT_GE(waited, 140);
  EXPECT_LT(waited, 1500);
  // A report that comes later goes to the next read, not to the cancelled one.
  peer->Push({MakeReport({0x5A})});
  EXPECT_TRUE(device.SetMaxReadWaitTime(2000));
  ASSERT_TRUE(device.Read(buffer, 64));
  EXPECT_EQ(0x5A, buffer[0]);
}

TEST_F(UsbDeviceTest, PeerThatGoesAwayFailsReadsAndWrites) {
  peer = std::make_unique<testsupport::ScriptedPeer>(kProbexVendorId, kProbexProductId,
                                                     [](const Report&) {
                                                       return testsupport::Answer{{}, true};
                                                     });
  ASSERT_TRUE(peer->Started());
  platform::SetEnv("PROBEX_VIRTUAL", peer->Path());
  ASSERT_TRUE(device.OpenLLDevice(kProbexVendorId, kProbexProductId));
  uint8_t data[64] = {1};
  ASSERT_TRUE(device.Send(data, 64));
  ASSERT_TRUE(peer->WaitReceived(1, 2000));
  auto start = Clock::now();
  EXPECT_FALSE(device.Read(data, 64));
  EXPECT_LT(MsSince(start), 1900); // noticed, not waited out
  int32_t readError = device.GetlastError();
  EXPECT_TRUE(readError == LlReadIncomplete || readError == LlReadStartFailed) << readError;
  bool sent = true;
  for (int i = 0; i < 200 && sent; ++i)
    sent = device.Send(data, 64);
  EXPECT_FALSE(sent);
  EXPECT_EQ(LlWriteFailed, device.GetlastError());
  device.CloseLLDevice();
}

} // namespace
