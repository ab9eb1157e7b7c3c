/*
 * Serves the handler to one host at a time over a platform endpoint. Run creates the endpoint,
 * then alternates between Accept and Receive with 50 ms timeouts, so ShouldEnd is checked at least
 * that often. Each received report goes through Process to the handler, whose Outcome lists the
 * reports to send, an optional delay and what the probe does afterwards. connected_, lastActivity_
 * and nextSlot_ are shared by all these steps, and Dropped is the one path that closes a
 * connection and tells the handler. The stop flag is process-wide, so a signal handler can set it.
 */
#include "Server.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace probesim {

namespace {
// Atomic and shared by every Server, so RequestStop and StopRequested need no instance.
std::atomic<bool> g_stop{false};
using Clock = std::chrono::steady_clock;
// Timeout for Accept and Receive; it bounds how late a stop request, a quit file or the idle limit
// is noticed.
constexpr int kPollMs = 50;
} // namespace

void Server::RequestStop() {
  g_stop = true;
}
bool Server::StopRequested() {
  return g_stop;
}

Server::Server(Handler& handler, Trace& trace, const ServerConfig& config)
    : handler_(handler), trace_(trace), config_(config), lastActivity_(Clock::now()),
      nextSlot_(Clock::now()) {}

bool Server::ShouldEnd() {
  if (g_stop)
    return true;
  if (!config_.quitFile.empty()) {
    // The error_code overload keeps a filesystem error from throwing; such an error then counts as
    // no quit file.
    std::error_code ec;
    if (std::filesystem::exists(config_.quitFile, ec))
      return true;
  }
  // Idle time runs from the last received report or connection; for example, with exitAfterIdle 30
  // and no traffic after connecting, the server ends just over 30 s later.
  if (config_.exitAfterIdle > 0 &&
      std::chrono::duration<double>(Clock::now() - lastActivity_).count() > config_.exitAfterIdle)
    return true;
  return false;
}

// A full-speed HID probe moves one report per millisecond frame.
void Server::Slot() {
  if (!config_.usbTiming)
    return;
  auto now = Clock::now();
  // When the server has fallen behind, the schedule restarts from now instead of sending the
  // missed slots back to back.
  if (nextSlot_ < now)
    nextSlot_ = now;
  std::this_thread::sleep_until(nextSlot_);
  nextSlot_ += std::chrono::milliseconds(1);
}

void Server::Send(const Report& r) {
  Slot();
  // Traced before the connection check, so a report the host never gets still appears in the
  // trace.
  trace_.Report(false, r.data(), r.size());
  if (connected_ && !endpoint_->Send(r.data(), r.size()))
    Dropped();
}

void Server::Dropped() {
  // OnDisconnect runs even when no connection was open, so every call reaches the handler.
  if (connected_) {
    trace_.Note("connection closed");
    endpoint_->Disconnect();
  }
  connected_ = false;
  handler_.OnDisconnect();
}

bool Server::Process(const uint8_t* data, int length, int depth) {
  Slot();
  lastActivity_ = Clock::now();
  trace_.Report(true, data, size_t(length));
  Outcome o = handler_.OnReport(data, size_t(length));
  // Only the outermost call holds answers; a report handled during a hold runs at depth 1, and its
  // own delay is ignored.
  if (o.delayMs > 0 && depth == 0) {
    // Hold the answer; if the host gives up meanwhile (its reset packet), the
    // answer is dropped, as the reset aborts the probe's transaction.
    auto until = Clock::now() + std::chrono::milliseconds(o.delayMs);
    while (connected_ && !ShouldEnd()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0)
        break;
      uint8_t buf[256];
      // Waits at most 50 ms per call, so ShouldEnd keeps being checked during the hold.
      int n = endpoint_->Receive(buf, sizeof buf, int(std::min<long long>(left.count(), kPollMs)));
      // -1 is treated as nothing having arrived yet; any other result of 0 or below is treated as
      // the host having gone.
      if (n == -1)
        continue;
      if (n <= 0) {
        Dropped();
        return true;
      }
      // The held Outcome is abandoned, and only the new report's answer is sent.
      trace_.Note("held answer dropped");
      return Process(buf, n, depth + 1);
    }
  }
  for (const Report& r : o.send) {
    if (!connected_)
      break;
    Send(r);
  }
  if (o.after == Outcome::After::Disconnect) {
    trace_.Note("probe drops the connection");
    Dropped();
  } else if (o.after == Outcome::After::BecomeProductId1) {
    // The old endpoint is disconnected and shut down before the new one is created at the product
    // ID 1 path. If creating it fails, Process returns false and Run ends with an error.
    Dropped();
    endpoint_->Shutdown();
    endpoint_.reset();
    std::string error;
    endpoint_ = platform::EndpointServer::Create(config_.productId1Endpoint, &error);
    if (!endpoint_) {
      std::fprintf(stderr, "probexsim: cannot re-appear as product ID 1: %s\n", error.c_str());
      return false;
    }
    std::printf("probexsim: now product ID 1 at %s\n", config_.productId1Endpoint.c_str());
    std::fflush(stdout);
  }
  return true;
}

bool Server::Run(std::string* error) {
  endpoint_ = platform::EndpointServer::Create(config_.endpoint, error);
  if (!endpoint_)
    return false;
  std::printf("probexsim: ready at %s\n", config_.endpoint.c_str());
  std::fflush(stdout);
  // Restarted once the endpoint exists, so the time spent creating the endpoint does not count as
  // idle.
  lastActivity_ = Clock::now();
  while (!ShouldEnd()) {
    if (!connected_) {
      if (endpoint_->Accept(kPollMs)) {
        connected_ = true;
        lastActivity_ = Clock::now();
        trace_.Note("host connected");
      }
      continue;
    }
    uint8_t buf[256];
    int n = endpoint_->Receive(buf, sizeof buf, kPollMs);
    if (n == -1)
      continue;
    // 0 and -2 both end the connection, and the loop goes back to waiting in Accept.
    if (n == 0 || n == -2) {
      Dropped();
      continue;
    }
    if (!Process(buf, n, 0)) {
      *error = "the endpoint is gone";
      return false;
    }
  }
  if (endpoint_) {
    endpoint_->Disconnect();
    endpoint_->Shutdown();
  }
  return true;
}

} // namespace probesim
