/*
 * Plays the device side of a virtual probe for tests. It serves an endpoint path, and a background
 * thread accepts one client at a time, sends reports queued by Push, records every report it
 * receives and answers each one through the handler. The received list and the push queue are
 * shared with the test thread under mutex_, and changed_ wakes WaitReceived. MiniProbe builds a
 * handler that answers a small command set.
 */
#include "ScriptedPeer.h"

#include <chrono>
#include <cstring>

namespace testpeer {

namespace {
std::atomic<int> peerCounter{0};
}

// With no path given, a tag built from the object's address, the clock and a process-wide counter
// keeps concurrent peers on different paths.
ScriptedPeer::ScriptedPeer(uint16_t vendorId, uint16_t productId, Handler handler, std::string path)
    : path_(std::move(path)), handler_(std::move(handler)) {
  if (path_.empty()) {
    // Tests of several processes and builds run at once: keep their
    // endpoints apart.
    std::string tag("t");
    tag += std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFFFF);
    tag += '-';
    tag += std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
    tag += '-';
    tag += std::to_string(peerCounter++);
    path_ = platform::DefaultEndpointPath(vendorId, productId, tag);
  }
  // If the server cannot be created, error_ holds why and no thread starts.
  server_ = platform::EndpointServer::Create(path_, &error_);
  if (server_)
    thread_ = std::thread([this] { Run(); });
}

// stop_ is set first, then Shutdown wakes a blocked Accept, so Run sees stop_ and the join
// returns.
ScriptedPeer::~ScriptedPeer() {
  stop_ = true;
  if (server_)
    server_->Shutdown();
  if (thread_.joinable())
    thread_.join();
}

void ScriptedPeer::Push(const std::vector<Report>& reports) {
  std::lock_guard lock(mutex_);
  pushed_.insert(pushed_.end(), reports.begin(), reports.end());
}

std::vector<Report> ScriptedPeer::Received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

size_t ScriptedPeer::ReceivedCount() const {
  std::lock_guard lock(mutex_);
  return received_.size();
}

bool ScriptedPeer::WaitReceived(size_t count, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return received_.size() >= count; });
}

// Accept polls every 100 ms so stop_ is seen between clients.
void ScriptedPeer::Run() {
  while (!stop_) {
    if (!server_->Accept(100))
      continue;
    ++connections_;
    bool connected = true;
    while (connected && !stop_) {
      std::vector<Report> pending;
      {
        std::lock_guard lock(mutex_);
        // Swapping under the lock empties the queue; queued reports go out within about the 20 ms
        // receive time-out, even while the client sends nothing.
        pending.swap(pushed_);
      }
      for (const auto& report : pending)
        server_->Send(report.data(), report.size());
      Report report{};
      int n = server_->Receive(report.data(), report.size(), 20);
      if (n == -1)
        continue;
      // 0 means the client left; any other non-positive result also ends this connection.
      if (n <= 0)
        break;
      {
        std::lock_guard lock(mutex_);
        received_.push_back(report);
      }
      changed_.notify_all();
      Answer answer = handler_ ? handler_(report) : Answer{};
      for (const auto& out : answer.reports) {
        // A failed send ends the connection, but the rest of the answer is still tried first.
        if (!server_->Send(out.data(), out.size()))
          connected = false;
      }
      if (answer.hangUp)
        connected = false;
    }
    server_->Disconnect();
  }
}

Report MakeReport(const std::array<uint8_t, 64>& payload, uint8_t reportId) {
  Report report{};
  report[0] = reportId;
  std::memcpy(report.data() + 1, payload.data(), 64);
  return report;
}

Report MakeReport(std::initializer_list<uint8_t> payloadStart, uint8_t reportId) {
  Report report{};
  report[0] = reportId;
  size_t i = 1;
  for (uint8_t b : payloadStart)
    report[i++] = b;
  return report;
}

Handler MiniProbe(std::set<uint8_t> readStreamCommands) {
  struct State {
    uint32_t writeBytesLeft = 0;
    uint8_t group = 0;
  };
  // Shared so every copy of the returned handler works on the same state across reports.
  auto state = std::make_shared<State>();
  return [state, readStreamCommands](const Report& in) {
    const uint8_t* p = in.data() + 1;
    Answer answer;
    auto response = [&](uint8_t group) {
      Report r{};
      r[1 + 1] = 2;
      r[1 + 2] = static_cast<uint8_t>(group & ~0x10);
      r[1 + 5] = 0x12;
      r[1 + 6] = 0x34;
      r[1 + 14] = 1;
      for (int i = 0; i < 48; ++i)
        r[1 + 16 + i] = static_cast<uint8_t>(0x40 + i);
      return r;
    };
    switch (p[1]) {
    case 1: {
      // Address and length are big-endian in payload bytes 6 to 9 and 10 to 13; payload byte k is
      // report byte k + 1.
      uint32_t address = uint32_t(p[6]) << 24 | uint32_t(p[7]) << 16 | uint32_t(p[8]) << 8 | p[9];
      uint32_t length =
          uint32_t(p[10]) << 24 | uint32_t(p[11]) << 16 | uint32_t(p[12]) << 8 | p[13];
      state->group = p[2];
      if (length && readStreamCommands.count(p[3])) {
        // Data comes in reports of up to 60 bytes, each byte the low eight bits of its address: a
        // length of 130 gives reports of 60, 60 and 10 bytes, then the response.
        for (uint32_t done = 0; done < length; done += 60) {
          Report d{};
          uint32_t n = std::min<uint32_t>(60, length - done);
          d[1 + 1] = 4;
          d[1 + 3] = static_cast<uint8_t>(n);
          for (uint32_t i = 0; i < n; ++i)
            d[1 + 4 + i] = static_cast<uint8_t>(address + done + i);
          answer.reports.push_back(d);
        }
        answer.reports.push_back(response(p[2]));
      } else if (length) {
        state->writeBytesLeft = length;
      } else {
        answer.reports.push_back(response(p[2]));
      }
      break;
    }
    // Takes at most what is left; with no write outstanding the count is already zero, so this
    // answers at once.
    case 3:
      state->writeBytesLeft -= std::min<uint32_t>(state->writeBytesLeft, p[3]);
      if (state->writeBytesLeft == 0)
        answer.reports.push_back(response(state->group));
      break;
    case 5: {
      state->writeBytesLeft = 0;
      Report r{};
      r[1 + 1] = 5;
      answer.reports.push_back(r);
      break;
    }
    default:
      break;
    }
    return answer;
  };
}

} // namespace testpeer
