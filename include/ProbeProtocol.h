#pragma once
// The probe's packet protocol: 64-byte payloads carried in 65-byte HID reports
// (report ID 0 in front). Header numbers are big-endian; argument words that
// callers pass as raw bytes (page addresses, breakpoint words) little-endian.
#include <cstddef>
#include <cstdint>

namespace probe {

constexpr size_t kPayloadSize = 64;
constexpr size_t kReportSize = 65;
constexpr size_t kMaxInline = 48;    // inline bytes of a command, reply bytes of a response
constexpr size_t kMaxDataBytes = 60; // data bytes of one type-3/4 packet
constexpr uint32_t kDefaultUnitSize = 256;

// Payload offset 1.
enum PacketType : uint8_t {
  kCommand = 1,
  kResponse = 2,
  kWriteData = 3,
  kReadData = 4,
  kResetPacket = 5,
};

// Field offsets within the payload.
namespace off {
constexpr size_t kType = 1;
constexpr size_t kGroup = 2;       // command: group; response: group echo
constexpr size_t kCommandCode = 3; // command
constexpr size_t kParameter = 4;   // command: 2 bytes big-endian
constexpr size_t kStatus = 5;      // response: 2 bytes big-endian
constexpr size_t kStreamAddress = 6;
constexpr size_t kStreamLength = 10;
constexpr size_t kInlineFlag = 14; // command: inline flag; response: reply flag
constexpr size_t kInlineCount = 15;
constexpr size_t kInlineData = 16; // command: inline bytes; response: reply bytes
constexpr size_t kDataCount = 3;   // data packet
constexpr size_t kData = 4;        // data packet
} // namespace off

// Header words (parameter, status, stream address and length, chip
// identifiers) are big-endian on the wire.
constexpr uint16_t GetBig16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] << 8 | at[1]);
}
constexpr uint32_t GetBig32(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}
constexpr void PutBig16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}
constexpr void PutBig32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Argument words that travel as raw bytes (page addresses, breakpoint words,
// the info block's numbers) are little-endian.
constexpr uint32_t GetLittle32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}
constexpr void PutLittle16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
constexpr void PutLittle32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The response echoes the command's group with bit 4 cleared.
constexpr uint8_t EchoOf(uint8_t group) {
  return static_cast<uint8_t>(group & ~0x10u);
}

constexpr uint8_t kGroupProbe = 0xF3;
constexpr uint8_t kGroupProgram = 0xF4;
constexpr uint8_t kGroupDebug = 0xF5;

// Group 0xF3: probe control.
namespace probecmd {
constexpr uint8_t kReadInfo = 0x00; // 38 reply bytes
constexpr uint8_t kSoftReset = 0x01;
constexpr uint8_t kSetSupply = 0x02; // 1 inline byte: 0 = 3.3 V, 1 = 5 V
constexpr uint8_t kResetAndRun = 0x03;
constexpr uint8_t kSetClock = 0x04; // 1 inline byte: 0 = full speed, 1 = low speed
constexpr size_t kInfoSize = 38;
} // namespace probecmd

// Group 0xF4: programming.
namespace progcmd {
constexpr uint8_t kEnter = 0x00;
constexpr uint8_t kLeave = 0x01;      // also leaves debug mode
constexpr uint8_t kReadChipId = 0x02; // 4 reply bytes, big-endian
constexpr uint8_t kLockState = 0x30;  // 4 reply bytes
constexpr uint8_t kLock = 0x31;
} // namespace progcmd

// Group 0xF5: debugging.
namespace debugcmd {
constexpr uint8_t kEnter = 0x00;
constexpr uint8_t kLockState = 0x02; // 4 reply bytes
constexpr uint8_t kHalt = 0x03;
constexpr uint8_t kReset = 0x04;
constexpr uint8_t kStep = 0x05;
constexpr uint8_t kRun = 0x06;             // parameter: PC low at offset 4, PC high at offset 5
constexpr uint8_t kReadChipId = 0x07;      // 4 reply bytes, big-endian
constexpr uint8_t kSetPc = 0x08;           // parameter: PC high at offset 4, low at offset 5
constexpr uint8_t kReadPc = 0x09;          // 2 reply bytes, high first
constexpr uint8_t kSetBreakpoint = 0x0A;   // 12 inline bytes: LE32 address, LE32 index, LE32 0
constexpr uint8_t kClearBreakpoint = 0x0B; // same layout
constexpr uint8_t kRunStatus = 0x0D;       // 7 reply bytes
constexpr uint8_t kWriteSfr = 0x0E;
constexpr uint8_t kReadSfr = 0x0F;
constexpr uint8_t kWriteData = 0x10;
constexpr uint8_t kReadData = 0x11;
constexpr uint8_t kWriteIdata = 0x12;
constexpr uint8_t kReadIdata = 0x13;
constexpr uint8_t kWriteXdata = 0x14;
constexpr uint8_t kReadXdata = 0x15;
constexpr size_t kRunStatusSize = 7;
constexpr size_t kBreakpointArgSize = 12;
} // namespace debugcmd

// Command codes of one programmable area, in this order.
struct AreaCommandTable {
  uint8_t progGroup;
  uint8_t debugGroup;
  uint8_t eraseAll;
  uint8_t erasePage; // 4 inline bytes: page start address, little-endian
  uint8_t writeBegin;
  uint8_t writeData;
  uint8_t writeEnd;
  uint8_t readBegin;
  uint8_t readData;
  uint8_t readEnd;
  uint8_t debugWriteBegin;
  uint8_t debugWriteData;
  uint8_t debugWriteEnd;
  uint8_t debugReadBegin;
  uint8_t debugReadData;
  uint8_t debugReadEnd;
};
static_assert(sizeof(AreaCommandTable) == 16);

constexpr AreaCommandTable kCodeArea{0xF4, 0xF5, 0x03, 0x04, 0x06, 0x07, 0x08, 0x09,
                                     0x0A, 0x0B, 0x1E, 0x16, 0x1F, 0x20, 0x17, 0x21};
constexpr AreaCommandTable kOptionArea{0xF4, 0xF5, 0x0C, 0x0D, 0x0F, 0x10, 0x11, 0x12,
                                       0x13, 0x14, 0x22, 0x18, 0x23, 0x24, 0x19, 0x25};
constexpr AreaCommandTable kOptionArea2{0xF4, 0xF5, 0x27, 0x28, 0x2A, 0x2B, 0x2C, 0x2D,
                                        0x2E, 0x2F, 0x22, 0x18, 0x23, 0x24, 0x19, 0x25};
constexpr AreaCommandTable kEepromArea{0xF4, 0xF5, 0x15, 0x16, 0x18, 0x19, 0x1A, 0x1B,
                                       0x1C, 0x1D, 0x26, 0x1A, 0x27, 0x28, 0x1B, 0x29};

// Codes that exist in each area's range but that no caller sends.
constexpr uint8_t kCodeAreaUnused = 0x05;
constexpr uint8_t kOptionAreaUnused = 0x0E;
constexpr uint8_t kEepromAreaUnused = 0x17;
constexpr uint8_t kOptionArea2Unused = 0x29;

// Directly accessed RAM areas in debug mode: single streams, no begin/end.
struct RamCommandTable {
  uint8_t group;
  uint8_t writeData;
  uint8_t readData;
};
constexpr RamCommandTable kSfrArea{0xF5, 0x0E, 0x0F};
constexpr RamCommandTable kDataArea{0xF5, 0x10, 0x11};
constexpr RamCommandTable kIdataArea{0xF5, 0x12, 0x13};
constexpr RamCommandTable kXdataArea{0xF5, 0x14, 0x15};

} // namespace probe
