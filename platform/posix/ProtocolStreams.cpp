#include "platform/ProtocolStreams.h"

#include <unistd.h>

namespace platform {
ProtocolStreams TakeProtocolStreams() {
  ProtocolStreams streams;
  std::fflush(stdout);
  int out = dup(STDOUT_FILENO);
  if (out >= 0 && dup2(STDERR_FILENO, STDOUT_FILENO) >= 0)
    streams.out = fdopen(out, "wb");
  if (!streams.out)
    streams.out = stdout;
  streams.in = stdin;
  return streams;
}
} // namespace platform
