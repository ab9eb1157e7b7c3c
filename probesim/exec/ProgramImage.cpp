/*
 * Reads a program file whole and, by its extension, either lays it out as Intel HEX or copies it
 * raw from address 0 into a code image the caller has already sized. HEX text is parsed completely
 * before any byte is copied, so a refused file leaves the image untouched.
 */
#include "ProgramImage.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "hexfile/IntelHex.h"

namespace probesim::exec {
namespace {

// Only s is lowercased, so tail must be given in lowercase; "PROG.HEX" matches ".hex".
bool EndsWith(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size())
    return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i])
      return false;
  return true;
}

} // namespace

bool PlaceIntelHex(std::string_view text, std::vector<uint8_t>& image, std::string* error) {
  // The reader refuses every byte at or beyond the limit, so each segment fits.
  uint32_t limit = static_cast<uint32_t>(std::min<size_t>(image.size(), hexfile::kSixteenMiB));
  hexfile::HexImage hex = hexfile::ParseIntelHex(text, limit);
  if (!hex.ok) {
    *error = hex.Describe();
    return false;
  }
  for (const hexfile::Segment& segment : hex.segments)
    std::copy(segment.bytes.begin(), segment.bytes.end(), image.begin() + segment.address);
  return true;
}

bool LoadProgram(const std::string& path, std::vector<uint8_t>& image, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot open " + path;
    return false;
  }
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Any other extension is treated as raw binary.
  if (EndsWith(path, ".hex") || EndsWith(path, ".ihx")) {
    std::string why;
    if (!PlaceIntelHex(content, image, &why)) {
      *error = path + ": " + why;
      return false;
    }
    return true;
  }
  // A raw file may be shorter than the image; bytes past its end keep the caller's fill.
  if (content.size() > image.size()) {
    *error = path + ": larger than the code memory (" + std::to_string(image.size()) + " bytes)";
    return false;
  }
  std::copy(content.begin(), content.end(), image.begin());
  return true;
}

} // namespace probesim::exec
