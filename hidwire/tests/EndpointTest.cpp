// Virtual endpoint names and the endpoint server's own contract.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "VirtualEndpoints.h"
#include "platform/EndpointServer.h"
#include "platform/HidDevice.h"

namespace {

// One path and what IdsFromPath should make of it; vid and pid are checked only when found is
// true.
struct IdsCase {
  const char* path;
  bool found;
  uint16_t vid;
  uint16_t pid;
};

class IdsFromPathTest : public ::testing::TestWithParam<IdsCase> {};

TEST_P(IdsFromPathTest, ReadsVendorAndProductFromPathText) {
  // Outputs start at 0xFFFF so a hit that left them unwritten cannot pass as a match.
  uint16_t vid = 0xFFFF, pid = 0xFFFF;
  EXPECT_EQ(GetParam().found, hidwire::IdsFromPath(GetParam().path, &vid, &pid));
  if (GetParam().found) {
    EXPECT_EQ(GetParam().vid, vid);
    EXPECT_EQ(GetParam().pid, pid);
  }
}

// The cases cover mixed-case hex, a pid of only two digits, a non-hex letter, a dash in place of
// the ampersand and an empty path.
INSTANTIATE_TEST_SUITE_P(
    Paths, IdsFromPathTest,
    ::testing::Values(IdsCase{"/tmp/probex/vid_1d7f&pid_0002", true, 0x1D7F, 0x0002},
                      IdsCase{"\\\\.\\pipe\\probex-vid_1d7f&pid_0001", true, 0x1D7F, 0x0001},
                      IdsCase{"/tmp/probex/x-vid_ABCD&pid_00fF", true, 0xABCD, 0x00FF},
                      // the last well-formed occurrence wins over a tag's text
                      IdsCase{"/tmp/vid_0001&pid_0001/vid_1d7f&pid_0002", true, 0x1D7F, 2},
                      IdsCase{"/tmp/probex/vid_1d7f&pid_02", false, 0, 0},
                      IdsCase{"/tmp/probex/vid_1d7g&pid_0002", false, 0, 0},
                      IdsCase{"/tmp/probex/vid_1d7f-pid_0002", false, 0, 0},
                      IdsCase{"", false, 0, 0}));

TEST(EndpointList, SplitsAtTheSeparatorAndSkipsEmptyEntries) {
  auto list = hidwire::ParseEndpointList("a;;b;", ';');
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("a", list[0].path);
  EXPECT_EQ("b", list[1].path);
  EXPECT_EQ(platform::HidKind::Endpoint, list[1].kind);
  EXPECT_EQ("a", list[0].name);
  EXPECT_TRUE(hidwire::ParseEndpointList("", ':').empty());
}

TEST(EndpointServer, DefaultPathCarriesIdsInLowerCaseHex) {
  std::string path = platform::DefaultEndpointPath(0x1D7F, 0x0002);
  EXPECT_NE(std::string::npos, path.find("vid_1d7f&pid_0002"));
  std::string tagged = platform::DefaultEndpointPath(0x1D7F, 0x0002, "abc");
  // A tag lands in the path just before -vid_, as in abc-vid_1d7f&pid_0002.
  EXPECT_NE(std::string::npos, tagged.find("abc-vid_1d7f&pid_0002"));
}

// One client connects, exchanges a message each way, leaves; the server sees
// the departure and takes the next client on the same path.
TEST(EndpointServer, ServesOneHostAfterAnother) {
  // A tag of its own keeps this server's path apart from the other tests' endpoints.
  std::string path = platform::DefaultEndpointPath(0x1D7F, 0x0002, "srvtest");
  std::string error;
  auto server = platform::EndpointServer::Create(path, &error);
  ASSERT_TRUE(server) << error;
  EXPECT_FALSE(server->Accept(50)); // nobody there: time-out

  for (int round = 0; round < 2; ++round) {
    // The host opens while the server waits for it, as with a running probe.
    auto opening = std::async(std::launch::async, [&] {
      return platform::OpenHidPort(std::wstring(path.begin(), path.end()),
                                   platform::HidKind::Endpoint);
    });
    ASSERT_TRUE(server->Accept(3000));
    platform::HidPort* port = opening.get();
    ASSERT_NE(nullptr, port) << "round " << round;
    // A 65-byte report: report ID 0, payload bytes 1 to 3 set and the last byte marked, so the
    // comparison covers every byte.
    uint8_t out[65] = {0, 1, 2, 3};
    out[64] = 0xAA;
    ASSERT_TRUE(platform::WriteHidReport(port, out, 1000));
    uint8_t in[128] = {};
    // Receive gives the byte count of a message, -1 on time-out and 0 once the client has gone, as
    // the checks below show.
    ASSERT_EQ(65, server->Receive(in, sizeof in, 2000));
    EXPECT_EQ(0, std::memcmp(in, out, 65));
    EXPECT_EQ(-1, server->Receive(in, sizeof in, 30)); // nothing more: time-out
    in[1] = 0x55;
    ASSERT_TRUE(server->Send(in, 65));
    uint8_t back[65];
    ASSERT_EQ(platform::HidReadResult::Ok, platform::ReadHidReport(port, back, 2000));
    EXPECT_EQ(0x55, back[1]);
    EXPECT_TRUE(platform::CloseHidPort(port));
    EXPECT_EQ(0, server->Receive(in, sizeof in, 2000)); // host gone
  }
}

TEST(EndpointServer, ShutdownWakesABlockedAccept) {
  std::string error;
  auto server = platform::EndpointServer::Create(
      platform::DefaultEndpointPath(0x1D7F, 0x0002, "shutdowntest"), &error);
  ASSERT_TRUE(server) << error;
  auto start = std::chrono::steady_clock::now();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server->Shutdown();
  });
  // A time-out of -1 waits without limit, so only Shutdown from the other thread can end it.
  EXPECT_FALSE(server->Accept(-1));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Once shut down, Accept fails even with a short time-out.
  EXPECT_FALSE(server->Accept(10));
}

} // namespace
