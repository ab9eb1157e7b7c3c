#pragma once
// Serves the handler over the probe endpoint: accepts the host, moves reports,
// holds slow answers, drops the connection when the probe "unplugs" or
// re-enumerates, and ends on request.
#include <atomic>
#include <memory>
#include <string>

#include "Handler.h"
#include "Trace.h"
#include "platform/EndpointServer.h"

namespace probesim {

struct ServerConfig {
  std::string endpoint;
  std::string productId1Endpoint; // where the probe re-appears as product ID 1
  bool usbTiming = false;
  std::string quitFile;
  double exitAfterIdle = 0;
};

class Server {
public:
  Server(Handler& handler, Trace& trace, const ServerConfig& config);
  // Runs until asked to end. False when the endpoint could not be created.
  bool Run(std::string* error);

  // Safe from a signal handler or another thread.
  static void RequestStop();
  static bool StopRequested();

private:
  bool Process(const uint8_t* data, int length, int depth);
  void Send(const Report& r);
  void Slot();
  bool ShouldEnd();
  void Dropped();

  Handler& handler_;
  Trace& trace_;
  ServerConfig config_;
  std::unique_ptr<platform::EndpointServer> endpoint_;
  bool connected_ = false;
  std::chrono::steady_clock::time_point lastActivity_, nextSlot_;
};

} // namespace probesim
