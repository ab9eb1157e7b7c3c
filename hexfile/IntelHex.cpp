/*
 * Parses Intel HEX text line by line, checking each record's digits, length and checksum, tracking
 * a base address set by type 02 and 04 records, and keeping each data record as a piece tagged
 * with its line number. Parsing stops at the first end-of-file record, so any text after it is
 * never read. The pieces are then stably sorted by address, any overlap is refused with both line
 * numbers, and touching pieces are joined into segments. Every failure returns through Fail, so a
 * failed image has no segments. ReadIntelHexFile only loads the file and passes its text to
 * ParseIntelHex.
 */
#include "hexfile/IntelHex.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "platform/FilePath.h"

namespace hexfile {

namespace {

// Record type codes, as read from the byte after the two address bytes (raw[3]).
constexpr uint8_t kData = 0x00;
constexpr uint8_t kEndOfFile = 0x01;
constexpr uint8_t kSegmentAddress = 0x02;
constexpr uint8_t kStartSegment = 0x03;
constexpr uint8_t kLinearAddress = 0x04;
constexpr uint8_t kStartLinear = 0x05;

// Returns 0..15, or -1 for any other character, which the record loop reports as a non-hexadecimal
// digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

// "0x" and at least `width` hexadecimal digits.
std::string Hex(uint32_t value, int width) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  // The do-while yields at least one digit even for zero, and width is only a minimum: Hex(0x102,
  // 4) gives "0x0102", while Hex(0x1000000, 4) gives "0x1000000".
  do {
    text.insert(text.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value || static_cast<int>(text.size()) < width);
  return "0x" + text;
}

// One data record's bytes, kept until every record is read.
struct Piece {
  // The absolute address (base plus record offset); line is kept so an overlap can name both
  // records.
  uint32_t address;
  int line;
  std::vector<uint8_t> bytes;
};

HexImage Fail(int line, std::string error) {
  HexImage image;
  image.line = line;
  image.error = std::move(error);
  return image;
}

} // namespace

std::string HexImage::Describe() const {
  if (ok)
    return "ok";
  return line > 0 ? "line " + std::to_string(line) + ": " + error : error;
}

HexImage ParseIntelHex(std::string_view text, uint32_t limit) {
  std::vector<Piece> pieces;
  uint32_t base = 0;
  bool extended = false;
  bool ended = false;
  int lineNumber = 0;
  size_t pos = 0;
  while (pos < text.size() && !ended) {
    size_t eol = text.find('\n', pos);
    // The '\n' is excluded, and a last line without one runs to the end of the text.
    std::string_view line = text.substr(pos, eol == std::string_view::npos ? eol : eol - pos);
    pos = eol == std::string_view::npos ? text.size() : eol + 1;
    ++lineNumber;
    // Trimming CR, spaces and tabs lets CRLF files parse; blank lines are skipped but still
    // counted in lineNumber.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    if (line.empty())
      continue;
    if (line.front() != ':')
      return Fail(lineNumber, "not a record (no ':' at the start)");
    line.remove_prefix(1);
    // Five fixed bytes (count, two address bytes, type, checksum) need at least 10 digits, and an
    // odd digit count cannot form whole bytes.
    if (line.size() < 10 || line.size() % 2 != 0)
      return Fail(lineNumber, "bad record length");
    std::vector<uint8_t> raw;
    for (size_t i = 0; i < line.size(); i += 2) {
      int high = HexDigit(line[i]), low = HexDigit(line[i + 1]);
      if (high < 0 || low < 0)
        return Fail(lineNumber, "not a hexadecimal digit");
      raw.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    size_t count = raw[0];
    // The record holds the data bytes plus the 5 fixed bytes.
    if (raw.size() != count + 5)
      return Fail(lineNumber, "byte count " + std::to_string(count) + " does not match the record");
    uint8_t sum = 0;
    for (uint8_t b : raw)
      sum = static_cast<uint8_t>(sum + b);
    if (sum != 0) {
      // Example: ":0100010002FD" sums to 0x01, so the record needs 0xFD - 0x01 = 0xFC.
      uint8_t expected = static_cast<uint8_t>(raw.back() - sum);
      return Fail(lineNumber, "checksum error (the record says " + Hex(raw.back(), 2) +
                                  ", its bytes need " + Hex(expected, 2) + ")");
    }
    // The offset is big-endian.
    uint32_t offset = uint32_t(raw[1]) << 8 | raw[2];
    uint8_t type = raw[3];
    const uint8_t* data = raw.data() + 4;
    switch (type) {
    case kData: {
      // An empty data record is accepted but adds no piece, so no empty segment can arise.
      if (count == 0)
        break;
      // Example: offset 0xFFFF with 2 bytes gives 0x10001, past the segment.
      if (offset + count > 0x10000)
        return Fail(lineNumber, "record runs past the end of its 64 KiB segment");
      uint32_t address = base + offset;
      if (!extended && address + count > 0x10000)
        return Fail(lineNumber, "address beyond 64 KiB");
      // The message names the last byte and the last allowed address: base 0x10000, one byte,
      // limit 0x10000 gives "0x10000 beyond the limit 0xFFFF".
      if (address + count > limit)
        return Fail(lineNumber, "address " + Hex(address + count - 1, 4) + " beyond the limit " +
                                    Hex(limit - 1, 4));
      pieces.push_back({address, lineNumber, std::vector<uint8_t>(data, data + count)});
      break;
    }
    case kEndOfFile:
      if (count != 0)
        return Fail(lineNumber, "end-of-file record with data");
      // Setting ended stops the loop, leaving the rest of the text unread.
      ended = true;
      break;
    case kSegmentAddress:
      if (count != 2)
        return Fail(lineNumber, "extended segment address record needs 2 bytes");
      // Example: bytes 0x10 0x00 give 0x1000 << 4 = 0x10000.
      base = (uint32_t(data[0]) << 8 | data[1]) << 4;
      extended = true;
      break;
    case kLinearAddress:
      if (count != 2)
        return Fail(lineNumber, "extended linear address record needs 2 bytes");
      // Example: bytes 0x00 0x01 give 0x0001 << 16 = 0x10000.
      base = (uint32_t(data[0]) << 8 | data[1]) << 16;
      extended = true;
      break;
    case kStartSegment:
    case kStartLinear:
      if (count != 4)
        return Fail(lineNumber, "start address record needs 4 bytes");
      break;
    default:
      return Fail(lineNumber, "unknown record type " + std::to_string(type));
    }
  }
  // Text that ends without a type 01 record is a fault of the whole text, so it has no line.
  if (!ended)
    return Fail(0, "no end-of-file record");

  // SDCC writes records out of address order: sort, then refuse overlaps and
  // join what touches.
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const Piece& a, const Piece& b) { return a.address < b.address; });
  HexImage image;
  const Piece* previous = nullptr;
  for (const Piece& piece : pieces) {
    // Since the first overlap fails, the pieces kept so far are disjoint and the previous one has
    // the highest end, so one comparison is enough.
    if (previous && piece.address < previous->address + previous->bytes.size()) {
      // The fault is charged to the record written later in the file, whichever sorts first.
      const Piece& later = piece.line > previous->line ? piece : *previous;
      const Piece& earlier = piece.line > previous->line ? *previous : piece;
      return Fail(later.line, "record overlaps the record of line " + std::to_string(earlier.line) +
                                  " at " + Hex(piece.address, 4));
    }
    // A piece starting exactly at the last segment's end is appended to it, so touching records
    // become one segment.
    if (!image.segments.empty() && image.segments.back().End() == piece.address) {
      auto& bytes = image.segments.back().bytes;
      bytes.insert(bytes.end(), piece.bytes.begin(), piece.bytes.end());
    } else {
      image.segments.push_back({piece.address, piece.bytes});
    }
    previous = &piece;
  }
  image.ok = true;
  return image;
}

HexImage ReadIntelHexFile(const std::string& path, uint32_t limit) {
  // Binary mode keeps CR bytes, which the parser trims itself.
  std::ifstream in(platform::PathFromAnsi(path), std::ios::binary);
  if (!in)
    return Fail(0, "cannot open " + path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return ParseIntelHex(text, limit);
}

} // namespace hexfile
