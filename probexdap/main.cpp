// probexdap: a Debug Adapter Protocol server for source-level debugging of
// SDCC C programs on Kyra chips, over the IDE target driver Vantor8051.
// Speaks DAP on standard input and output.
#include <cstdio>
#include <cstring>
#include <string>

#include "Channel.h"
#include "Framing.h"
#include "Session.h"
#include "platform/ProtocolStreams.h"

namespace {

const char kUsage[] =
    R"(probexdap: a Debug Adapter Protocol server for SDCC C programs on Kyra chips,
through the Vantor8051 driver beside it (the probe is the one the driver finds;
PROBEX_VIRTUAL names virtual probes).

usage: probexdap [--stdio]
  --stdio     speak DAP on standard input and output (the default)
  -h, --help  this text

Launch arguments: program (.ihx), debugInfo (.cdb; default beside the program),
mcu (e.g. KYRAM2), download (default true), stopOnEntry (default false: stop
at main), sourceDirs (default: the .cdb's folder), driver (default: beside
probexdap).
)";

} // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--stdio") != 0) {
      std::fprintf(stderr, "probexdap: unknown option %s (probexdap --help)\n", argv[i]);
      return 2;
    }
  }
  platform::ProtocolStreams streams = platform::TakeProtocolStreams();
  probexdap::Channel channel(streams.out);
  probexdap::Session session(channel);
  probexdap::FrameReader reader;
  char buffer[1];
  while (!session.Finished()) {
    int c = std::fgetc(streams.in);
    if (c == EOF)
      break;
    buffer[0] = static_cast<char>(c);
    reader.Feed(std::string_view(buffer, 1));
    while (auto frame = reader.Next()) {
      if (!frame->error.empty())
        channel.Fail(probexdap::Json::object(),
                     "a message that could not be read: " + frame->error);
      else
        session.Handle(frame->body);
      if (session.Finished())
        break;
    }
  }
  session.Shutdown();
  return 0;
}
