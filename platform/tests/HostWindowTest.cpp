#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/HostWindow.h"

namespace {

constexpr uint32_t kMessage = 0x0400 + 0x55; // a host's own message number

struct Received {
  std::mutex lock;
  std::vector<uintptr_t> kinds;
  std::vector<std::thread::id> threads;
};

std::unique_ptr<platform::HostWindow> Open(Received& seen) {
  return platform::HostWindow::Create("probex host window test",
                                      [&seen](uint32_t message, uintptr_t wParam, intptr_t) {
                                        if (message != kMessage)
                                          return intptr_t{0};
                                        std::lock_guard<std::mutex> g(seen.lock);
                                        seen.kinds.push_back(wParam);
                                        seen.threads.push_back(std::this_thread::get_id());
                                        return static_cast<intptr_t>(wParam * 10);
                                      });
}

// A driver thread sends while the host's own thread is blocked in a driver
// call: the send must still be served, and its answer come back.
TEST(HostWindow, ServesASendFromAnotherThreadWhileTheHostThreadIsBlocked) {
  Received seen;
  auto window = Open(seen);
  ASSERT_TRUE(window);
  std::atomic<intptr_t> answer{-1};
  std::thread driverThread(
      [&] { answer = platform::SendToWindow(window->Handle(), kMessage, 12, 0); });
  // The host thread "blocks" in a run until the send came back.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (answer == -1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  driverThread.join();
  EXPECT_EQ(120, answer);
  ASSERT_EQ(1u, seen.threads.size());
  EXPECT_NE(std::this_thread::get_id(), seen.threads[0]);
}

TEST(HostWindow, PostedMessagesArriveInOrderByTheFlush) {
  Received seen;
  auto window = Open(seen);
  ASSERT_TRUE(window);
  EXPECT_TRUE(platform::PostToWindow(window->Handle(), kMessage, 5, 0));
  EXPECT_EQ(60, platform::SendToWindow(window->Handle(), kMessage, 6, 0));
  EXPECT_TRUE(platform::PostToWindow(window->Handle(), kMessage, 7, 0));
  window->Flush();
  std::lock_guard<std::mutex> g(seen.lock);
  ASSERT_EQ(3u, seen.kinds.size());
  // The send is served at once; the posts keep their own order.
  std::vector<uintptr_t> posts;
  for (auto k : seen.kinds)
    if (k != 6)
      posts.push_back(k);
  EXPECT_EQ((std::vector<uintptr_t>{5, 7}), posts);
}

TEST(HostWindow, NoWindowMeansNothingIsDelivered) {
  EXPECT_EQ(0, platform::SendToWindow(nullptr, kMessage, 1, 0));
  EXPECT_FALSE(platform::WindowExists(nullptr));
  EXPECT_FALSE(platform::WindowVisible(nullptr));
}

} // namespace
