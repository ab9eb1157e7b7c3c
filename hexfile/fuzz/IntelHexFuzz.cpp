// Any text: the Intel HEX reader must not crash; what it accepts must be
// address-ordered segments that neither overlap nor touch, each non-empty and
// below the limit; and those segments written back as Intel HEX must read
// back as the very same segments.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hexfile/IntelHex.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "Intel HEX: %s\n", what);
  std::abort();
}

void Record(std::string& out, uint8_t type, uint16_t offset, const uint8_t* data, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  uint8_t sum = 0;
  auto put = [&](uint8_t b) {
    out += digits[b >> 4];
    out += digits[b & 0xF];
    sum = static_cast<uint8_t>(sum + b);
  };
  out += ':';
  put(static_cast<uint8_t>(n));
  put(static_cast<uint8_t>(offset >> 8));
  put(static_cast<uint8_t>(offset));
  put(type);
  for (size_t i = 0; i < n; ++i)
    put(data[i]);
  put(static_cast<uint8_t>(-sum));
  out += "\r\n";
}

// Data records of up to 16 bytes, never across a 64 KiB boundary, with an
// extended linear address record wherever the upper half changes.
std::string Encode(const hexfile::HexImage& image) {
  std::string out;
  int64_t upper = -1;
  for (const auto& segment : image.segments) {
    size_t i = 0;
    while (i < segment.bytes.size()) {
      const uint32_t address = segment.address + static_cast<uint32_t>(i);
      if (int64_t{address >> 16} != upper) {
        upper = address >> 16;
        const uint8_t high[2] = {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)};
        Record(out, 0x04, 0, high, 2);
      }
      size_t n = std::min<size_t>(16, segment.bytes.size() - i);
      n = std::min<size_t>(n, 0x10000 - (address & 0xFFFF));
      Record(out, 0x00, static_cast<uint16_t>(address), segment.bytes.data() + i, n);
      i += n;
    }
  }
  Record(out, 0x01, 0, nullptr, 0);
  return out;
}

void CheckAccepted(const hexfile::HexImage& image, uint32_t limit) {
  uint64_t previousEnd = 0;
  bool first = true;
  for (const auto& segment : image.segments) {
    const uint64_t end = uint64_t{segment.address} + segment.bytes.size();
    if (segment.bytes.empty())
      Fail("empty segment");
    if (end > limit)
      Fail("segment beyond the limit");
    if (!first && segment.address <= previousEnd)
      Fail("segments unsorted, overlapping or touching");
    first = false;
    previousEnd = end;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (uint32_t limit : {hexfile::kSixteenMiB, uint32_t{0x10000}}) {
    const hexfile::HexImage image = hexfile::ParseIntelHex(text, limit);
    if (!image.ok)
      continue;
    CheckAccepted(image, limit);
    const hexfile::HexImage again = hexfile::ParseIntelHex(Encode(image), limit);
    if (!again.ok)
      Fail("the accepted segments written back are refused");
    if (again.segments.size() != image.segments.size())
      Fail("the segments written back read as other segments");
    for (size_t i = 0; i < image.segments.size(); ++i)
      if (again.segments[i].address != image.segments[i].address ||
          again.segments[i].bytes != image.segments[i].bytes)
        Fail("the segments written back read as other segments");
  }
  return 0;
}
