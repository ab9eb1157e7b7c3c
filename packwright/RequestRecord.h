#pragma once
#include <cstdint>

#include "ProbeProtocol.h"

// One request: what the command packet carries and where the answer goes.
// Every operation fills a fresh, zeroed record; a stream's chunks are copies
// of it with their own address, length and buffer.
struct RequestRecord {
  uint8_t group = 0;
  uint8_t command = 0;
  uint16_t parameter = 0;
  uint8_t hasInline = 0;
  uint8_t inlineCount = 0;
  uint8_t inlineData[probe::kMaxInline] = {};
  uint8_t hasStream = 0;
  uint8_t streamToHost = 0; // 0: data goes to the probe, 1: comes from it
  uint32_t streamAddress = 0;
  uint32_t streamLength = 0;
  // The caller's data. A write stream's buffer is the caller's const data and
  // is only ever read; only read streams are written through it.
  uint8_t* streamBuffer = nullptr;
  uint16_t* statusOut = nullptr;
  uint8_t wantReply = 0;
  uint8_t replyCount = 0;
  uint8_t* replyBuffer = nullptr;
};
