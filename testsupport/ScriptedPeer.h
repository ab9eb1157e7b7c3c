#pragma once
// A scripted probe at the far end of a virtual endpoint, for tests: it runs
// on its own thread, records every report the host sends and answers through
// a handler. Built on platform::EndpointServer, so the host reaches it through
// the real transport (named pipe under Wine, socket on Linux).
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AnsweringProbe.h"
#include "platform/EndpointServer.h"

namespace testsupport {

using Report = std::array<uint8_t, 65>;

struct Answer {
  std::vector<Report> reports; // sent back in order
  bool hangUp = false;         // then drop the connection, as an unplugged probe
};

// Called on the peer's thread for each report the host sends.
using Handler = std::function<Answer(const Report&)>;

class ScriptedPeer {
public:
  // Serves path (empty: a fresh default path for the IDs) with handler.
  ScriptedPeer(uint16_t vendorId, uint16_t productId, Handler handler, std::string path = {});
  ~ScriptedPeer();

  bool Started() const { return server_ != nullptr; }
  const std::string& Path() const { return path_; }
  const std::string& Error() const { return error_; }

  // Sends reports as soon as a host is connected, without being asked.
  void Push(const std::vector<Report>& reports);
  // Every report received so far.
  std::vector<Report> Received() const;
  size_t ReceivedCount() const;
  // Waits up to timeoutMs until at least count reports have arrived.
  bool WaitReceived(size_t count, int timeoutMs) const;
  // Number of host connections accepted so far.
  int Connections() const { return connections_; }

private:
  void Run();

  std::string path_;
  std::string error_;
  Handler handler_;
  std::unique_ptr<platform::EndpointServer> server_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Report> received_;
  std::vector<Report> pushed_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// A payload (64 bytes) as a report with report ID 0.
Report MakeReport(const std::array<uint8_t, 64>& payload, uint8_t reportId = 0);
Report MakeReport(std::initializer_list<uint8_t> payloadStart, uint8_t reportId = 0);

// A payload responder (such as AnsweringProbe) as the peer's handler: each
// report's payload goes to the responder, its payloads go back as reports
// with report ID 0.
Handler OverReports(Responder responder);

} // namespace testsupport
