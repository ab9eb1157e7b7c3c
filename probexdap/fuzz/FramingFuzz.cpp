// The base protocol's reader on any bytes, fed in pieces whose size the
// input's first byte chooses. Two properties: on raw bytes, no frame it hands
// out exceeds the limit and what it holds stays bounded; and bodies framed
// by Frame() (the input split at NUL bytes) come back exactly, in order,
// whatever the pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Framing.h"

namespace {
void FeedInPieces(probexdap::FrameReader& reader, std::string_view bytes, size_t piece,
                  std::vector<probexdap::FrameReader::Frame>& out) {
  while (!bytes.empty()) {
    size_t n = std::min(piece, bytes.size());
    reader.Feed(bytes.substr(0, n));
    bytes.remove_prefix(n);
    while (auto frame = reader.Next())
      out.push_back(*frame);
    if (reader.Pending() >
        probexdap::FrameReader::kMaxHeader + probexdap::FrameReader::kMaxBody + piece)
      std::abort();
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  size_t piece = (data[0] & 0x0F) + 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  probexdap::FrameReader reader;
  std::vector<probexdap::FrameReader::Frame> frames;
  if (data[0] & 0x80) {
    std::vector<std::string> bodies;
    std::string stream;
    for (size_t start = 0;;) {
      size_t end = rest.find('\0', start);
      bodies.emplace_back(rest.substr(start, end == std::string_view::npos ? end : end - start));
      stream += probexdap::Frame(bodies.back());
      if (end == std::string_view::npos)
        break;
      start = end + 1;
    }
    FeedInPieces(reader, stream, piece, frames);
    if (frames.size() != bodies.size() || reader.Pending() != 0)
      std::abort();
    for (size_t i = 0; i < frames.size(); ++i)
      if (!frames[i].error.empty() || frames[i].body != bodies[i])
        std::abort();
    return 0;
  }
  FeedInPieces(reader, rest, piece, frames);
  for (const auto& frame : frames)
    if (frame.error.empty() && frame.body.size() > probexdap::FrameReader::kMaxBody)
      std::abort();
  return 0;
}
