#include "ProgramImage.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace probesim::exec {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size())
    return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i])
      return false;
  return true;
}

} // namespace

bool ParseIntelHex(const std::string& text, std::vector<uint8_t>& image, std::string* error) {
  std::istringstream in(text);
  std::string line;
  uint32_t base = 0;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
      line.pop_back();
    if (line.empty())
      continue;
    auto fail = [&](const char* why) {
      *error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    };
    if (line[0] != ':' || line.size() < 11 || (line.size() - 1) % 2 != 0)
      return fail("not an Intel HEX record");
    std::vector<uint8_t> bytes;
    for (size_t i = 1; i < line.size(); i += 2) {
      int hi = HexDigit(line[i]), lo = HexDigit(line[i + 1]);
      if (hi < 0 || lo < 0)
        return fail("bad hexadecimal digit");
      bytes.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    size_t count = bytes[0];
    if (bytes.size() != count + 5)
      return fail("record length does not match its count");
    uint8_t sum = 0;
    for (uint8_t b : bytes)
      sum = static_cast<uint8_t>(sum + b);
    if (sum != 0)
      return fail("checksum mismatch");
    uint32_t offset = static_cast<uint32_t>(bytes[1] << 8 | bytes[2]);
    const uint8_t* data = bytes.data() + 4;
    switch (bytes[3]) {
    case 0x00:
      for (size_t i = 0; i < count; ++i) {
        uint32_t address = base + offset + static_cast<uint32_t>(i);
        if (address >= image.size())
          return fail("data beyond the code memory");
        image[address] = data[i];
      }
      break;
    case 0x01:
      return true;
    case 0x02:
      if (count != 2)
        return fail("bad segment record");
      base = static_cast<uint32_t>(data[0] << 8 | data[1]) << 4;
      break;
    case 0x04:
      if (count != 2)
        return fail("bad linear address record");
      base = static_cast<uint32_t>(data[0] << 8 | data[1]) << 16;
      break;
    case 0x03:
    case 0x05:
      break; // start addresses: an 8051 always starts at 0
    default:
      return fail("unknown record type");
    }
  }
  return true; // a missing end record is tolerated, as most tools do
}

bool LoadProgram(const std::string& path, std::vector<uint8_t>& image, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot open " + path;
    return false;
  }
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (EndsWith(path, ".hex") || EndsWith(path, ".ihx")) {
    std::string why;
    if (!ParseIntelHex(content, image, &why)) {
      *error = path + ": " + why;
      return false;
    }
    return true;
  }
  if (content.size() > image.size()) {
    *error = path + ": larger than the code memory (" + std::to_string(image.size()) + " bytes)";
    return false;
  }
  std::copy(content.begin(), content.end(), image.begin());
  return true;
}

} // namespace probesim::exec
