// MemoryImage against a plain model: a byte array and one "written" flag per
// byte. After every operation the image's bytes must equal the model's, its
// ranges must be exactly the runs of written bytes (sorted, disjoint, never
// touching), and every exported segment must lie inside the buffer and cover
// exactly the written bytes widened to the segment unit.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "MemoryImage.h"

using portwright::ImageSegment;
using portwright::MemoryImage;
using portwright::WrittenRange;

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "MemoryImage: %s\n", what);
  std::abort();
}

struct Model {
  uint32_t start;
  std::vector<uint8_t> bytes;
  std::vector<bool> written;
  uint8_t fill;

  bool Inside(uint32_t address, uint32_t length) const {
    return address >= start && uint64_t{address} + length <= uint64_t{start} + bytes.size();
  }
  std::vector<WrittenRange> Runs() const {
    std::vector<WrittenRange> runs;
    for (size_t i = 0; i < written.size(); ++i) {
      if (!written[i])
        continue;
      const auto a = static_cast<uint32_t>(start + i);
      if (!runs.empty() && runs.back().limit == a)
        ++runs.back().limit;
      else
        runs.push_back({a, a + 1});
    }
    return runs;
  }
};

// Segments must be sorted, apart, inside the buffer, point at their own
// bytes, and cover exactly the units that hold a written byte.
void CheckSegments(MemoryImage& image, const Model& model, const std::vector<ImageSegment>& segs,
                   uint32_t unit) {
  std::vector<bool> covered(model.bytes.size(), false);
  uint64_t previousEnd = 0;
  bool first = true;
  for (const auto& s : segs) {
    if (s.length == 0 || !model.Inside(s.address, s.length))
      Fail("segment empty or outside the area");
    if (s.data != image.Data() + (s.address - model.start))
      Fail("segment data does not point at its address");
    if (!first && s.address <= previousEnd)
      Fail("segments unsorted, overlapping or touching");
    first = false;
    previousEnd = uint64_t{s.address} + s.length;
    for (uint32_t i = 0; i < s.length; ++i)
      covered[s.address - model.start + i] = true;
  }
  for (size_t i = 0; i < model.bytes.size(); ++i) {
    // The unit (aligned on absolute addresses) that holds byte i, clipped.
    const uint64_t address = uint64_t{model.start} + i;
    const uint64_t unitFirst = address & ~uint64_t{unit - 1};
    bool want = false;
    for (uint64_t a = unitFirst; a < unitFirst + unit; ++a)
      if (a >= model.start && a - model.start < model.bytes.size() &&
          model.written[a - model.start])
        want = true;
    if (covered[i] != want)
      Fail("segments do not cover exactly the written units");
  }
}

void Check(MemoryImage& image, const Model& model) {
  if (image.Start() != model.start || image.End() != model.start + model.bytes.size())
    Fail("area bounds changed");
  for (size_t i = 0; i < model.bytes.size(); ++i)
    if (image.Data()[i] != model.bytes[i])
      Fail("bytes differ from the model");
  if (image.Ranges() != model.Runs())
    Fail("ranges are not the runs of written bytes");
  CheckSegments(image, model, image.ByteSegments(), 1);
  CheckSegments(image, model, image.HalfwordSegments(), 2);
  CheckSegments(image, model, image.WordSegments(), 4);
  const ImageSegment whole = image.WholeSegment();
  if (whole.address != model.start || whole.data != image.Data() ||
      whole.length != model.bytes.size())
    Fail("whole segment is not the area");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const auto areaSize = in.ConsumeIntegralInRange<uint32_t>(0, 2048);
  uint32_t start = 0;
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
  case 0:
    break; // as every area of the system
  case 1:
    start = in.ConsumeIntegralInRange<uint32_t>(0, 0x10003); // unaligned edges too
    break;
  default:
    start = UINT32_MAX - areaSize - in.ConsumeIntegralInRange<uint32_t>(0, 3); // near the top
  }
  const uint8_t fill = in.ConsumeIntegral<uint8_t>();
  MemoryImage image(start, areaSize, fill);
  Model model{start, std::vector<uint8_t>(areaSize, fill), std::vector<bool>(areaSize, false),
              fill};
  Check(image, model);

  while (in.remaining_bytes() > 0) {
    const int op = in.ConsumeIntegralInRange<int>(0, 9);
    // Addresses around the area, so the edges and the outside are hit.
    const uint32_t address =
        start +
        static_cast<uint32_t>(in.ConsumeIntegralInRange<int64_t>(-8, int64_t{areaSize} + 8));
    const auto length = in.ConsumeIntegralInRange<uint32_t>(0, areaSize + 8);
    if (op == 0) {
      image.Clear();
      model.bytes.assign(areaSize, fill);
      model.written.assign(areaSize, false);
    } else if (op <= 2) {
      // Recording without writing, as the MTP unlock does for its lock byte.
      image.AddRange(address, length);
      if (model.Inside(address, length))
        for (uint32_t i = 0; i < length; ++i)
          model.written[address - start + i] = true;
    } else {
      // One byte more than written, so even an empty block has a source.
      std::vector<uint8_t> source(size_t{length} + 1);
      for (uint32_t i = 0; i < length; ++i)
        source[i] = in.ConsumeIntegral<uint8_t>();
      const bool inside = model.Inside(address, length);
      if (image.Write(address, source.data(), length) != inside)
        Fail("Write accepted a block outside the area or refused one inside");
      if (image.Write(address, nullptr, length))
        Fail("Write accepted a null source");
      if (inside) {
        for (uint32_t i = 0; i < length; ++i) {
          model.bytes[address - start + i] = source[i];
          model.written[address - start + i] = true;
        }
      }
    }
    Check(image, model);
  }
  return 0;
}
