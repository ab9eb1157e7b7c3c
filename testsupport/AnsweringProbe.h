#pragma once
// A probe that answers the packet protocol at once, for tests of the packet
// engine (in process) and of the transport (over an endpoint):
// - a command packet (type 1) gets a response (type 2) that echoes its group
//   with bit 4 cleared (then XOR echoXor, to play a confused probe), status
//   word 0x1234, flag 1 and reply bytes 0x40 + i;
// - a command in readCommands with a length is a read stream: data packets
//   (type 4) of up to 60 bytes (address + i) & 0xFF, then the response;
// - another command with a length is a write stream: the response follows
//   the last of its data packets (type 3);
// - a reset packet (type 5) is answered with type 5 and ends any stream.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace testsupport {

using Payload = std::array<uint8_t, 64>;
// Called for each payload the host sends; returns the payloads to answer with.
using Responder = std::function<std::vector<Payload>(const Payload&)>;

Responder AnsweringProbe(std::vector<uint8_t> readCommands, uint8_t echoXor = 0);

} // namespace testsupport
