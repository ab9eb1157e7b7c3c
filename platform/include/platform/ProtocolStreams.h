#pragma once
// Standard input and output as a byte channel for a protocol spoken over them
// (a debug adapter's messages): binary mode on Windows, and the process's
// standard output moved to standard error so that nothing another module
// prints can break into the protocol.
#include <cstdio>

namespace platform {
struct ProtocolStreams {
  std::FILE* in = nullptr;  // the original standard input, binary
  std::FILE* out = nullptr; // the original standard output, binary
};
// Call once, before anything else prints. After it, stdout writes to
// standard error.
ProtocolStreams TakeProtocolStreams();
} // namespace platform
