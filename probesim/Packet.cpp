/*
 * Converts between the probe's 65-byte reports and decoded commands, builds the probe's answer
 * reports, and renders reports as text for the trace. Every field is addressed as 1 plus its
 * payload offset, which skips the report ID in byte 0, and multi-byte fields go through the
 * probe's big-endian helpers. Each builder starts from a zero-filled report, so the report ID and
 * every field it does not set stay 0. Summarize reuses DecodeCommand, so a change to the field
 * layout shows up in both the protocol and the trace.
 */
#include "Packet.h"

#include <cstdio>
#include <cstring>

namespace probesim {

// Reads every field whatever the type byte holds, and copies all kMaxInline inline bytes even when
// inlineCount is smaller.
Command DecodeCommand(const Report& r) {
  Command c;
  c.group = PayloadAt(r, probe::off::kGroup);
  c.code = PayloadAt(r, probe::off::kCommandCode);
  c.parameter = probe::GetBig16(&r[1 + probe::off::kParameter]);
  c.address = probe::GetBig32(&r[1 + probe::off::kStreamAddress]);
  c.length = probe::GetBig32(&r[1 + probe::off::kStreamLength]);
  c.inlineFlag = PayloadAt(r, probe::off::kInlineFlag);
  c.inlineCount = PayloadAt(r, probe::off::kInlineCount);
  for (size_t i = 0; i < probe::kMaxInline; ++i)
    c.inlineData[i] = PayloadAt(r, probe::off::kInlineData + i);
  return c;
}

Report EncodeCommand(const Command& c) {
  Report r{};
  r[1 + probe::off::kType] = probe::kCommand;
  r[1 + probe::off::kGroup] = c.group;
  r[1 + probe::off::kCommandCode] = c.code;
  probe::PutBig16(&r[1 + probe::off::kParameter], c.parameter);
  probe::PutBig32(&r[1 + probe::off::kStreamAddress], c.address);
  probe::PutBig32(&r[1 + probe::off::kStreamLength], c.length);
  r[1 + probe::off::kInlineFlag] = c.inlineFlag;
  r[1 + probe::off::kInlineCount] = c.inlineCount;
  for (size_t i = 0; i < probe::kMaxInline; ++i)
    r[1 + probe::off::kInlineData + i] = c.inlineData[i];
  return r;
}

Report MakeResponse(uint8_t group, uint8_t code, uint16_t status, const uint8_t* reply,
                    size_t replyCount) {
  Report r{};
  r[1 + probe::off::kType] = probe::kResponse;
  r[1 + probe::off::kGroup] = probe::EchoOf(group);
  // Not read by the host; the command code makes traces easier to follow.
  r[1 + probe::off::kCommandCode] = code;
  probe::PutBig16(&r[1 + probe::off::kStatus], status);
  // A null reply or a count of 0 leaves the inline flag and count at 0. A longer reply is cut to
  // kMaxInline bytes, and the count records the cut length.
  if (reply && replyCount) {
    if (replyCount > probe::kMaxInline)
      replyCount = probe::kMaxInline;
    r[1 + probe::off::kInlineFlag] = 1;
    r[1 + probe::off::kInlineCount] = uint8_t(replyCount);
    std::memcpy(&r[1 + probe::off::kInlineData], reply, replyCount);
  }
  return r;
}

static Report MakeData(uint8_t type, const uint8_t* data, size_t count) {
  Report r{};
  // Clamped before it is stored, so the count byte and the copy agree. With a count of 0 the copy
  // is skipped, so data may then be null.
  if (count > probe::kMaxDataBytes)
    count = probe::kMaxDataBytes;
  r[1 + probe::off::kType] = type;
  r[1 + probe::off::kDataCount] = uint8_t(count);
  if (count)
    std::memcpy(&r[1 + probe::off::kData], data, count);
  return r;
}

Report MakeReadData(const uint8_t* data, size_t count) {
  return MakeData(probe::kReadData, data, count);
}
Report MakeWriteData(const uint8_t* data, size_t count) {
  return MakeData(probe::kWriteData, data, count);
}

// Only the type byte is set; the rest of the report stays zero.
Report MakeResetAnswer() {
  Report r{};
  r[1 + probe::off::kType] = probe::kResetPacket;
  return r;
}

std::string HexOf(const uint8_t* data, size_t length) {
  std::string s;
  s.reserve(length * 3);
  char buf[4];
  for (size_t i = 0; i < length; ++i) {
    // Each byte takes three characters plus the terminator in buf, and only the first byte has no
    // leading space; for example, {0x01, 0xAB} gives "01 AB".
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", data[i]);
    s += buf;
  }
  return s;
}

std::string Summarize(const uint8_t* data, size_t length, bool fromHost) {
  char buf[160];
  // The length is checked first because the bytes are copied into a fixed-size Report below.
  if (length != probe::kReportSize) {
    std::snprintf(buf, sizeof buf, "malformed report of %zu bytes", length);
    return buf;
  }
  Report r;
  std::memcpy(r.data(), data, length);
  uint8_t type = PayloadAt(r, probe::off::kType);
  // The report ID is mentioned only when it is nonzero; for example, ID 7 appends " (report ID
  // 7)".
  std::string id = r[0] ? " (report ID " + std::to_string(r[0]) + ")" : "";
  switch (type) {
  case probe::kCommand: {
    Command c = DecodeCommand(r);
    std::snprintf(buf, sizeof buf, "command %02X:%02X param=%04X addr=0x%X len=%u inline=%u/%u",
                  c.group, c.code, c.parameter, c.address, c.length, c.inlineFlag, c.inlineCount);
    break;
  }
  case probe::kResponse:
    std::snprintf(buf, sizeof buf, "response echo=%02X status=%04X reply=%u",
                  PayloadAt(r, probe::off::kGroup), probe::GetBig16(&r[1 + probe::off::kStatus]),
                  PayloadAt(r, probe::off::kInlineFlag));
    break;
  case probe::kWriteData:
  case probe::kReadData:
    std::snprintf(buf, sizeof buf, "%s data n=%u", type == probe::kWriteData ? "write" : "read",
                  PayloadAt(r, probe::off::kDataCount));
    break;
  case probe::kResetPacket:
    // The same packet type is used in both directions; fromHost only picks the wording.
    std::snprintf(buf, sizeof buf, fromHost ? "reset" : "reset answer");
    break;
  default:
    std::snprintf(buf, sizeof buf, "unknown type %u", type);
    break;
  }
  // buf holds at most 159 characters, so snprintf cuts a longer summary before the report ID
  // suffix is appended.
  return buf + id;
}

} // namespace probesim
