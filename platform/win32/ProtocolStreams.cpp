#include "platform/ProtocolStreams.h"

#include <fcntl.h>
#include <io.h>

namespace platform {
ProtocolStreams TakeProtocolStreams() {
  ProtocolStreams streams;
  std::fflush(stdout);
  // Text mode would turn "\r\n" into "\r\r\n" and stop reading at a ^Z.
  _setmode(_fileno(stdin), _O_BINARY);
  int out = _dup(_fileno(stdout));
  if (out >= 0 && _dup2(_fileno(stderr), _fileno(stdout)) == 0) {
    _setmode(out, _O_BINARY);
    streams.out = _fdopen(out, "wb");
  }
  if (!streams.out) {
    _setmode(_fileno(stdout), _O_BINARY);
    streams.out = stdout;
  }
  streams.in = stdin;
  return streams;
}
} // namespace platform
