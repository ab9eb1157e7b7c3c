// The staged Hidwire and Packwright, loaded by file name as the driver and
// Progapi load them, talking to a scripted probe over a virtual endpoint
// through the real transport (named pipe under Wine, socket on Linux).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "LLDevice.h"
#include "Request.h"
#include "ScriptedPeer.h"
#include "StagePaths.h"
#include "StagedLink.h"
#include "platform/Environment.h"
#include "platform/Module.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::Report;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Both modules from one folder of the staged tree, bound by the test after
// the device is open.
class StagedStack : public testsupport::StagedLink {
public:
  explicit StagedStack(const std::string& folder) : StagedLink(folder, false) {}
};

class Transport : public ::testing::TestWithParam<const char*> {
protected:
  void Start(testsupport::Handler handler) {
    peer = std::make_unique<testsupport::ScriptedPeer>(kProbexVendorId, kProbexProductId,
                                                       std::move(handler));
    ASSERT_TRUE(peer->Started()) << peer->Error();
    platform::SetEnv("PROBEX_VIRTUAL", peer->Path());
    stack = std::make_unique<StagedStack>(GetParam());
    ASSERT_TRUE(stack->Ready());
    ASSERT_TRUE(stack->dev->OpenLLDevice(kProbexVendorId, kProbexProductId));
    ASSERT_TRUE(stack->req->Request_DeviceInit(stack->dev));
  }
  void TearDown() override {
    if (stack && stack->dev)
      stack->dev->CloseLLDevice();
    stack.reset();
    peer.reset();
    platform::UnsetEnv("PROBEX_VIRTUAL");
  }
  size_t CountReceived(uint8_t type) const {
    size_t n = 0;
    for (const auto& r : peer->Received())
      n += r[2] == type;
    return n;
  }

  std::unique_ptr<testsupport::ScriptedPeer> peer;
  std::unique_ptr<StagedStack> stack;
};

TEST_P(Transport, StreamsAndCommandsRoundTrip) {
  Start(testsupport::OverReports(testsupport::AnsweringProbe({0x0A, 0x13})));
  Request* r = stack->req;
  std::vector<uint8_t> in(600 + 4, 0xCC);
  ASSERT_TRUE(r->ReadStream(0xF5, 0x13, in.data(), 0x20, 600)) << r->GetLastError();
  for (size_t i = 0; i < 600; ++i)
    ASSERT_EQ(static_cast<uint8_t>(0x20 + i), in[i]) << i;
  EXPECT_EQ(0xCC, in[600]);

  std::vector<uint8_t> out(1000, 0x3C);
  ASSERT_TRUE(r->WriteStream(0xF4, 0x07, out.data(), 0, 1000));
  EXPECT_EQ(3u + 4u, CountReceived(1));
  EXPECT_EQ(19u, CountReceived(3)); // 5 + 5 + 5 + 4 data packets

  uint8_t reply[38] = {};
  ASSERT_TRUE(r->ReadCmd_bytes(0xF3, 0x00, reply, sizeof reply));
  EXPECT_EQ(0x40, reply[0]);
  EXPECT_EQ(0x40 + 37, reply[37]);
  uint16_t status = 0;
  ASSERT_TRUE(r->ReadCmd_statcode(0xF5, 0x0D, &status));
  EXPECT_EQ(0x1234, status);
  EXPECT_EQ(LlOk, r->GetLastError());
  EXPECT_TRUE(r->ResetRequest());
  EXPECT_EQ(RequestReset, r->GetLastError());
}

TEST_P(Transport, SilentProbeTimesOutWithResetWithinTheReadWait) {
  auto answering = testsupport::OverReports(testsupport::AnsweringProbe({}));
  // The probe ignores command 0x0D of group 0xF5 but answers the reset.
  Start([answering](const Report& in) {
    if (in[2] == 1 && in[4] == 0x0D)
      return testsupport::Answer{};
    return answering(in);
  });
  Request* r = stack->req;
  ASSERT_TRUE(r->SetRequestWaitTime(300));
  auto start = Clock::now();
  EXPECT_FALSE(r->ReadCmd(0xF5, 0x0D));
  long long waited = MsSince(start);
  EXPECT_EQ(RequestReset, r->GetLastError());
  EXPECT_GE(waited, 280);
  EXPECT_LT(waited, 2 * 300 + 700); // the answer's wait, the reset's answer at most
  ASSERT_TRUE(peer->WaitReceived(2, 1000));
  EXPECT_EQ(5, peer->Received().back()[2]);
  // The reset brought the protocol back: the next command works.
  EXPECT_TRUE(r->WriteCmd(0xF4, 0x00));
  EXPECT_EQ(LlOk, r->GetLastError());
}

TEST_P(Transport, ProbeThatGoesAwayMidTransactionFailsTheRequest) {
  auto answering = testsupport::OverReports(testsupport::AnsweringProbe({}));
  int dataPackets = 0;
  Start([answering, dataPackets](const Report& in) mutable {
    if (in[2] == 3 && ++dataPackets == 3)
      return testsupport::Answer{{}, true}; // unplugged in the middle of a write
    return answering(in);
  });
  Request* r = stack->req;
  std::vector<uint8_t> out(1000, 1);
  auto start = Clock::now();
  EXPECT_FALSE(r->WriteStream(0xF4, 0x07, out.data(), 0, 1000));
  EXPECT_LT(MsSince(start), 1900); // noticed, not waited out
  // Not even the reset packet could go out: the device's write error.
  EXPECT_EQ(LlWriteFailed, r->GetLastError());
  EXPECT_FALSE(r->WriteCmd(0xF4, 0x00));
}

TEST_P(Transport, LargeStreamsMoveWellAboveAGenerousFloor) {
  if (GetParam()[0])
    GTEST_SKIP() << "the same modules as in the root; once is enough for the slow path";
  Start(testsupport::OverReports(testsupport::AnsweringProbe({0x0A})));
  Request* r = stack->req;
  std::vector<uint8_t> data(64 * 1024);
  auto start = Clock::now();
  ASSERT_TRUE(r->WriteStream(0xF4, 0x07, data.data(), 0, uint32_t(data.size())));
  ASSERT_TRUE(r->ReadStream(0xF4, 0x0A, data.data(), 0, uint32_t(data.size())));
  // 2 x 1792 reports; a floor of 200 reports/s leaves room for a loaded machine.
  EXPECT_LT(MsSince(start), 18000);
  for (size_t i = 0; i < data.size(); ++i)
    ASSERT_EQ(static_cast<uint8_t>(i), data[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Folders, Transport, ::testing::Values("", "KYRA_ICE"),
                         [](const auto& info) {
                           return std::string(info.param[0] ? "KyraIce" : "Root");
                         });

TEST(TransportModules, ReleaseDestroysOnlyTheCurrentModule) {
  StagedStack stack("");
  ASSERT_TRUE(stack.Ready());
  Request* first = stack.req;
  Request* second = stack.getRequest();
  ASSERT_NE(first, second);
  stack.release(); // destroys the second one
  stack.release(); // nothing current: no effect
  // The first one still works (unbound: it reports no device).
  EXPECT_FALSE(first->WriteCmd(0xF4, 0x00));
  EXPECT_EQ(LlNoDevice, first->GetLastError());
#if defined(__SANITIZE_ADDRESS__)
  __lsan_ignore_object(first); // a replaced module is never destroyed, by design
#endif
}

} // namespace
