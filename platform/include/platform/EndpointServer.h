#pragma once
// The probe's side of a virtual probe endpoint: a SOCK_SEQPACKET Unix socket
// on Linux, a message-mode named pipe on Windows. Every message is one
// 65-byte report. The host side opens the same path through the HID
// transport.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class EndpointServer {
public:
  // Creates the endpoint at path; a stale socket file at that path is replaced.
  // Returns null (and an explanation in *error) on failure.
  static std::unique_ptr<EndpointServer> Create(const std::string& path, std::string* error);
  virtual ~EndpointServer() = default;

  // Waits for a host to connect (timeoutMs < 0: no limit). False on time-out
  // or after Shutdown.
  virtual bool Accept(int timeoutMs) = 0;
  // Receives one message into buffer. Returns its length, 0 when the host
  // closed the connection, -1 on time-out, -2 on any other failure.
  virtual int Receive(uint8_t* buffer, size_t capacity, int timeoutMs) = 0;
  // Sends one message; false when the host is gone.
  virtual bool Send(const uint8_t* data, size_t length) = 0;
  // Drops the current connection, as an unplugged probe does; Accept may be
  // called again.
  virtual void Disconnect() = 0;
  // Wakes every blocked call and removes the endpoint.
  virtual void Shutdown() = 0;
};

// Default endpoint path of a virtual probe with these IDs, in the form the
// HID look-up reads vendor and product ID from: "/tmp/probex/vid_1d7f&pid_0002"
// or "\\.\pipe\probex-vid_1d7f&pid_0002". A non-empty tag keeps concurrent
// probes apart ("/tmp/probex/<tag>-vid_...").
std::string DefaultEndpointPath(uint16_t vendorId, uint16_t productId, const std::string& tag = {});

} // namespace platform
