/*
 * Turns the PROBEX_VIRTUAL variable into endpoint interfaces and reads vendor and product IDs out
 * of path text; ProbeChoice uses both to list and filter probes.
 */
#include "VirtualEndpoints.h"

#include "platform/Environment.h"

namespace hidwire {

namespace {

// Exactly four hex digits of either case, starting at at; on any bad or missing character value is
// left untouched.
bool ParseHex4(const std::string& text, size_t at, uint16_t* value) {
  if (at + 4 > text.size())
    return false;
  uint16_t result = 0;
  for (size_t i = at; i < at + 4; ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    result = static_cast<uint16_t>(result * 16 + digit);
  }
  *value = result;
  return true;
}

} // namespace

// Tries each vid_ from the last one back to the first; at == 0 ends the scan rather than searching
// from at - 1, which would wrap around. A successful ParseHex4 at at + 4 guarantees at + 8 is
// within the string, so compare is never given a start past the end.
bool IdsFromPath(const std::string& path, uint16_t* vendorId, uint16_t* productId) {
  // "vid_" 4 hex "&pid_" 4 hex: 17 characters.
  for (size_t at = path.rfind("vid_"); at != std::string::npos;
       at = at == 0 ? std::string::npos : path.rfind("vid_", at - 1)) {
    uint16_t vid, pid;
    if (ParseHex4(path, at + 4, &vid) && path.compare(at + 8, 5, "&pid_") == 0 &&
        ParseHex4(path, at + 13, &pid)) {
      *vendorId = vid;
      *productId = pid;
      return true;
    }
  }
  return false;
}

std::vector<platform::HidInterface> ParseEndpointList(const std::string& value, char separator) {
  std::vector<platform::HidInterface> endpoints;
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(separator, start);
    if (end == std::string::npos)
      end = value.size();
    if (end > start) {
      std::string path = value.substr(start, end - start);
      endpoints.push_back({path, path, platform::HidKind::Endpoint});
    }
    start = end + 1;
  }
  return endpoints;
}

std::vector<platform::HidInterface> VirtualEndpoints() {
  auto value = platform::GetEnv("PROBEX_VIRTUAL");
  if (!value)
    return {};
  return ParseEndpointList(*value, platform::EnvListSeparator());
}

} // namespace hidwire
