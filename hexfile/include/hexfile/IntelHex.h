#pragma once
// Intel HEX program files, as SDCC (.ihx) and the IDE (.hex) write them:
// records of type 00 (data), 01 (end of file), 02 (extended segment address)
// and 04 (extended linear address); the start-address records 03 and 05
// carry nothing to load and are checked and skipped. Every checksum is
// checked. The result is the program as address-ordered segments, adjacent
// records joined.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hexfile {

struct Segment {
  uint32_t address = 0;
  std::vector<uint8_t> bytes;
  uint32_t End() const { return address + static_cast<uint32_t>(bytes.size()); }
};

struct HexImage {
  bool ok = false;
  std::vector<Segment> segments; // ordered by address, never overlapping or touching
  // When !ok: what is wrong and on which line (counted from 1; 0 when the
  // fault is the file as a whole, e.g. a missing end record).
  std::string error;
  int line = 0;
  // "line N: error", or the error alone when no line applies.
  std::string Describe() const;
};

// Without an extended address record every address lies below 64 KiB and a
// record may not run past 0xFFFF. With type 02 or 04 records, addresses up
// to 16 MiB are accepted (the IDE's tagged addresses carry 24 bits); a byte
// at or beyond `limit` is refused.
constexpr uint32_t kSixteenMiB = 0x1000000;

HexImage ParseIntelHex(std::string_view text, uint32_t limit = kSixteenMiB);
// Reads the file (a path in the system code page) and parses it.
HexImage ReadIntelHexFile(const std::string& path, uint32_t limit = kSixteenMiB);

} // namespace hexfile
