#pragma once
// Reports as the probe sees them: 65 bytes, report ID in byte 0, the 64-byte
// payload behind it. Offsets below are payload offsets (report offset - 1).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ProbeProtocol.h"

namespace probesim {

using Report = std::array<uint8_t, probe::kReportSize>;

// A command packet (type 1), decoded.
struct Command {
  uint8_t group = 0;
  uint8_t code = 0;
  uint16_t parameter = 0;
  uint32_t address = 0;
  uint32_t length = 0;
  uint8_t inlineFlag = 0;
  uint8_t inlineCount = 0;
  std::array<uint8_t, probe::kMaxInline> inlineData{};

  bool HasStream() const { return address != 0 || length != 0; }
};

// Payload byte at a payload offset.
inline uint8_t PayloadAt(const Report& r, size_t offset) {
  return r[offset + 1];
}

Command DecodeCommand(const Report& r);
Report EncodeCommand(const Command& c); // for tests and tools

// The probe's answers.
Report MakeResponse(uint8_t group, uint8_t code, uint16_t status, const uint8_t* reply,
                    size_t replyCount);
Report MakeReadData(const uint8_t* data, size_t count);
Report MakeResetAnswer();
// Host-side data packet (type 3), for tests.
Report MakeWriteData(const uint8_t* data, size_t count);

// One line of hex and a short decoded summary, for the trace.
std::string HexOf(const uint8_t* data, size_t length);
std::string Summarize(const uint8_t* data, size_t length, bool fromHost);

} // namespace probesim
