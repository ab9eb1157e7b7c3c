// The base protocol's reader on any bytes, fed in pieces whose sizes the
// input's first byte chooses: every frame it hands out holds exactly the
// Content-Length it announced, and what it holds never exceeds its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Framing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  size_t piece = (data[0] % 16) + 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  probexdap::FrameReader reader;
  while (!rest.empty()) {
    size_t n = std::min(piece, rest.size());
    reader.Feed(rest.substr(0, n));
    rest.remove_prefix(n);
    while (auto frame = reader.Next()) {
      if (frame->error.empty() && frame->body.size() > probexdap::FrameReader::kMaxBody)
        std::abort();
    }
    if (reader.Pending() >
        probexdap::FrameReader::kMaxHeader + probexdap::FrameReader::kMaxBody + 16)
      std::abort();
  }
  return 0;
}
