// probexdap: a Debug Adapter Protocol server for source-level debugging of
// SDCC C programs on Kyra chips, over the IDE target driver Vantor8051.
// Speaks DAP on standard input and output, or to one client on the loopback
// address.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Channel.h"
#include "Framing.h"
#include "NumberText.h"
#include "Session.h"
#include "platform/ProtocolStreams.h"

namespace {

const char kUsage[] =
    R"(probexdap: a Debug Adapter Protocol server for SDCC C programs on Kyra chips,
through the Vantor8051 driver beside it (the probe is the one the driver finds;
PROBEX_VIRTUAL names virtual probes).

usage: probexdap [--stdio | --port N]
  --stdio     speak DAP on standard input and output (the default)
  --port N    serve one client on 127.0.0.1:N (0: a free port); the port is
              printed on standard error ("probexdap: listening on 127.0.0.1:N")
  -h, --help  this text

Launch arguments: program (.ihx), debugInfo (.cdb; default beside the program),
mcu (e.g. KYRAM2), download (default true), stopOnEntry (default false; true
stops at main's first line), sourceDirs (default: the .cdb's folder), driver
(default: beside probexdap).
)";

} // namespace

int main(int argc, char** argv) {
  bool listen = false;
  uint16_t port = 0;
  // Options are taken in order, so a later --stdio or --port overrides an earlier one; -h anywhere
  // exits at once.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--stdio")) {
      listen = false;
    } else if (!std::strcmp(argv[i], "--port") && i + 1 < argc) {
      // The limit is 0xFFFF. Port 0 lets the system choose, and the chosen port is reported by the
      // callback below. A --port with no value after it falls through to the unknown-option error.
      auto number = numbertext::ParseNumber(argv[++i], 0xFFFF);
      listen = true;
      port = static_cast<uint16_t>(number.value_or(0));
      if (!number) {
        std::fprintf(stderr, "probexdap: --port needs a number from 0 to 65535\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "probexdap: unknown option %s (probexdap --help)\n", argv[i]);
      // Usage errors exit with 2, while a failure to listen exits with 1.
      return 2;
    }
  }
  std::unique_ptr<platform::ProtocolChannel> stream;
  if (listen) {
    std::string error;
    stream = platform::AcceptLoopback(
        port,
        [](uint16_t at) {
          // Flushed at once so that whoever reads standard error gets the port without waiting for
          // buffering.
          std::fprintf(stderr, "probexdap: listening on 127.0.0.1:%u\n", static_cast<unsigned>(at));
          std::fflush(stderr);
        },
        &error);
    if (!stream) {
      std::fprintf(stderr, "probexdap: %s\n", error.c_str());
      return 1;
    }
  } else {
    stream = platform::TakeStandardStreams();
  }
  probexdap::Channel channel(*stream);
  probexdap::Session session(channel);
  probexdap::FrameReader reader;
  char buffer[4096];
  while (!session.Finished()) {
    // A result of zero or less (end of input or an error) ends the loop, but Shutdown below still
    // runs.
    long n = stream->Read(buffer, sizeof buffer);
    if (n <= 0)
      break;
    reader.Feed(std::string_view(buffer, static_cast<size_t>(n)));
    // One read may hold several frames or only part of one; the reader keeps the remainder for the
    // next Feed.
    while (auto frame = reader.Next()) {
      if (!frame->error.empty())
        channel.Fail(probexdap::Json::object(),
                     "a message that could not be read: " + frame->error);
      else
        session.Handle(frame->body);
      // Frames after the one that finished the session are not handled.
      if (session.Finished())
        break;
    }
  }
  session.Shutdown();
  return 0;
}
