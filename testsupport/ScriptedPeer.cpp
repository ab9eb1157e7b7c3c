/*
 * Runs the peer's endpoint server on a worker thread that the constructor starts. Run accepts one
 * host at a time. For each connection it sends any reports queued by Push, then receives a report,
 * records it, wakes WaitReceived and sends the handler's answer. The received and pushed lists are
 * shared by the test thread and the worker under mutex_. The destructor stops the loop and joins
 * the thread.
 */
#include "ScriptedPeer.h"

#include <chrono>
#include <cstring>

namespace testsupport {

namespace {
std::atomic<int> peerCounter{0};
}

ScriptedPeer::ScriptedPeer(uint16_t vendorId, uint16_t productId, Handler handler, std::string path)
    : path_(std::move(path)), handler_(std::move(handler)) {
  if (path_.empty()) {
    // Tests of several processes and builds run at once: keep their
    // endpoints apart.
    std::string tag("t");
    // The address bits, a time remainder and a process-wide counter make up the tag; the counter
    // alone keeps two peers of one process apart.
    tag += std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFFFF);
    tag += '-';
    tag += std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
    tag += '-';
    tag += std::to_string(peerCounter++);
    path_ = platform::DefaultEndpointPath(vendorId, productId, tag);
  }
  server_ = platform::EndpointServer::Create(path_, &error_);
  if (server_)
    thread_ = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() {
  // Setting stop_ first lets both loops in Run end after their next wait.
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
  // The predicate is checked before waiting, so a count already reached returns true at once;
  // false means the time ran out.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return received_.size() >= count; });
}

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
        // Swapping takes the whole queue under the lock and sends it outside, so Push never waits
        // on the transport.
        pending.swap(pushed_);
      }
      for (const auto& report : pending)
        server_->Send(report.data(), report.size());
      Report report{};
      int n = server_->Receive(report.data(), report.size(), 20);
      // A result of -1 goes round again, sending newly pushed reports and checking stop_; zero or
      // any other negative ends the connection.
      if (n == -1)
        continue;
      if (n <= 0)
        break;
      {
        std::lock_guard lock(mutex_);
        received_.push_back(report);
      }
      changed_.notify_all();
      Answer answer = handler_ ? handler_(report) : Answer{};
      for (const auto& out : answer.reports) {
        // A failed send marks the connection dropped, but the remaining answer reports are still
        // tried.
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

Handler OverReports(Responder responder) {
  return [responder = std::move(responder)](const Report& in) {
    Payload payload;
    std::memcpy(payload.data(), in.data() + 1, payload.size());
    Answer answer;
    for (const auto& out : responder(payload))
      answer.reports.push_back(MakeReport(out));
    return answer;
  };
}

} // namespace testsupport
