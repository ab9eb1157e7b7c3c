/*
 * Builds a probe whose answers depend on the payload type byte p[1]. A command packet with a
 * length opens a read or write stream. The group and the bytes still to come are kept in a State
 * that is shared through a shared_ptr, so every copy of the returned Responder sees the same
 * stream.
 */
#include "AnsweringProbe.h"

#include <algorithm>
#include <memory>

namespace testsupport {

namespace {
// Decodes a big-endian 32-bit word; the command packet carries its address at bytes 6–9 and its
// length at 10–13.
uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
} // namespace

Responder AnsweringProbe(std::vector<uint8_t> readCommands, uint8_t echoXor) {
  struct State {
    uint32_t writeLeft = 0;
    uint8_t group = 0;
  };
  auto state = std::make_shared<State>();
  return [state, readCommands, echoXor](const Payload& p) {
    std::vector<Payload> out;
    auto response = [&](uint8_t group) {
      Payload r{};
      r[1] = 2;
      // For example, group 0x13 with echoXor 0 comes back as 0x03, and with echoXor 0x01 as 0x02.
      r[2] = static_cast<uint8_t>((group & ~0x10) ^ echoXor);
      r[5] = 0x12;
      r[6] = 0x34;
      r[14] = 1;
      for (int i = 0; i < 48; ++i)
        r[16 + i] = static_cast<uint8_t>(0x40 + i);
      return r;
    };
    switch (p[1]) {
    case 1: {
      uint32_t address = Be32(&p[6]);
      uint32_t length = Be32(&p[10]);
      state->group = p[2];
      bool read = std::find(readCommands.begin(), readCommands.end(), p[3]) != readCommands.end();
      if (length && read) {
        // For example, a length of 130 from address 0x1F0 gives packets of 60, 60 and 10 bytes,
        // whose bytes run 0xF0, 0xF1, … and wrap past 0xFF.
        for (uint32_t done = 0; done < length; done += 60) {
          Payload d{};
          uint32_t n = std::min<uint32_t>(60, length - done);
          d[1] = 4;
          d[3] = static_cast<uint8_t>(n);
          for (uint32_t i = 0; i < n; ++i)
            d[4 + i] = static_cast<uint8_t>(address + done + i);
          out.push_back(d);
        }
        out.push_back(response(p[2]));
      } else if (length) {
        // A write stream only arms the counter here; the response waits until type-3 packets have
        // used it up.
        state->writeLeft = length;
      } else {
        out.push_back(response(p[2]));
      }
      break;
    }
    case 3:
      // The subtraction is clamped, so a final data packet larger than what remains leaves
      // writeLeft at zero rather than wrapping. The response echoes the group saved from the
      // opening command.
      state->writeLeft -= std::min<uint32_t>(state->writeLeft, p[3]);
      if (state->writeLeft == 0)
        out.push_back(response(state->group));
      break;
    case 5: {
      state->writeLeft = 0;
      Payload r{};
      r[1] = 5;
      out.push_back(r);
      break;
    }
    default:
      break;
    }
    return out;
  };
}

} // namespace testsupport
