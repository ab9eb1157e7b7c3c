/*
 * Parses and prints memory references made of an optional space letter and colon followed by a
 * number, checks addresses against each space's size, and encodes byte vectors as standard padded
 * Base64.
 */
#include "MemoryReference.h"

#include <cctype>
#include <cstdio>

#include "NumberText.h"

namespace probexdap {

std::optional<MemoryReference> ParseMemoryReference(std::string_view text) {
  MemoryReference ref;
  // The text counts as space-prefixed only when it is longer than two characters with a colon
  // second; otherwise the whole text is a code address.
  if (text.size() > 2 && text[1] == ':') {
    char space = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    if (std::string_view("cxdip").find(space) == std::string_view::npos)
      return std::nullopt;
    ref.space = space;
    text.remove_prefix(2);
  }
  auto number = numbertext::ParseNumber(text);
  // Refuses addresses at or past the space's size; for example "d:0x100" fails because DATA ends
  // at 0xFF.
  if (!number || *number >= SpaceSize(ref.space))
    return std::nullopt;
  ref.address = static_cast<uint32_t>(*number);
  return ref;
}

std::string FormatMemoryReference(const MemoryReference& ref) {
  char text[16];
  // Code and XDATA print at least four hex digits and the other spaces two; a paged code address
  // such as c:0x123456 still fits in the buffer.
  bool wide = ref.space == 'c' || ref.space == 'x';
  std::snprintf(text, sizeof text, wide ? "%c:0x%04X" : "%c:0x%02X", ref.space,
                static_cast<unsigned>(ref.address));
  return text;
}

uint32_t SpaceSize(char space) {
  // Code addresses carry the page above the 16-bit address on banked chips.
  if (space == 'c')
    return 0x1000000;
  return space == 'x' ? 0x10000 : 0x100;
}

std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Each full group of three bytes becomes four digits of six bits each.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6)
      out += kDigits[(v >> s) & 63];
  }
  size_t rest = bytes.size() - i;
  // One or two leftover bytes give two or three digits, padded with '=' to four; for example the
  // single byte 0xFF gives v = 0xFF0000, digits 63 and 48, and so "/w==".
  if (rest) {
    uint32_t v = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += rest == 2 ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

} // namespace probexdap
