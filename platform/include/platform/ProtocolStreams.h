#pragma once
// A byte channel for a protocol spoken over standard input and output (a
// debug adapter's messages), or over one TCP connection on the loopback
// address.
//
// Standard streams: binary mode on Windows, and the process's standard
// output moved to standard error, so that nothing another module prints can
// break into the protocol.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class ProtocolChannel {
public:
  virtual ~ProtocolChannel() = default;
  // Some bytes as they arrive: the count, 0 at the end of the input, -1 on an error.
  virtual long Read(char* bytes, size_t size) = 0;
  // All of them; false when the other side is gone.
  virtual bool Write(const char* bytes, size_t size) = 0;
};

// Call once, before anything else prints. After it, stdout writes to
// standard error.
std::unique_ptr<ProtocolChannel> TakeStandardStreams();

// Listens on 127.0.0.1:port (0: a free port), tells `listening` the port,
// and accepts one connection. Null with `error` set when that fails.
std::unique_ptr<ProtocolChannel>
AcceptLoopback(uint16_t port, const std::function<void(uint16_t)>& listening, std::string* error);

} // namespace platform
