// Written-range bookkeeping and segment export of the memory images.
#include <gtest/gtest.h>

#include <vector>

#include "MemoryAreas.h"
#include "MemoryImage.h"

using portwright::ImageSegment;
using portwright::MemoryImage;
using portwright::WrittenRange;

namespace portwright {
// Declared in portwright so that gtest finds it by argument lookup and prints ranges in hex when
// an assertion fails.
std::ostream& operator<<(std::ostream& os, const WrittenRange& r) {
  return os << "{" << std::hex << r.first << ".." << r.limit << "}";
}
} // namespace portwright

namespace {

// A segment without its data pointer, so expected tables can be written as plain address and
// length pairs.
struct Seg {
  uint32_t address;
  uint32_t length;
  bool operator==(const Seg&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Seg& s) {
  return os << "{" << std::hex << s.address << "+" << s.length << "}";
}

// Checks that each segment points at its own bytes inside the image, then drops the pointer for
// comparison.
std::vector<Seg> Plain(MemoryImage& image, const std::vector<ImageSegment>& segments) {
  std::vector<Seg> out;
  for (const auto& s : segments) {
    EXPECT_EQ(s.data, image.Data() + (s.address - image.Start()));
    out.push_back({s.address, s.length});
  }
  return out;
}

// ranges are half open as {first, limit}, while segments are {address, length}. For example,
// GapKeepsBoth lists {0x100, 0x104} as a range and {0x100, 4} as a segment.
struct WriteCase {
  const char* name;
  uint32_t start, size;
  std::vector<std::pair<uint32_t, uint32_t>> writes; // address, length
  std::vector<WrittenRange> ranges;
  std::vector<Seg> bytes, halfwords, words;
};

class RangeTable : public ::testing::TestWithParam<WriteCase> {};

TEST_P(RangeTable, RangesAndSegments) {
  const auto& c = GetParam();
  MemoryImage image(c.start, c.size, 0xFF);
  // This is large enough for any length in the table. Every written byte is 0x5A.
  std::vector<uint8_t> source(0x10000, 0x5A);
  for (auto [address, length] : c.writes)
    image.Write(address, source.data(), length);
  EXPECT_EQ(image.Ranges(), c.ranges);
  EXPECT_EQ(Plain(image, image.ByteSegments()), c.bytes);
  EXPECT_EQ(Plain(image, image.HalfwordSegments()), c.halfwords);
  EXPECT_EQ(Plain(image, image.WordSegments()), c.words);
}

// HalfwordSeparate ranges are 1..2 and 4..7. Halfword widening gives 0..2 and 4..8, while the word
// units 0..4 and 4..8 touch and merge into 0+8. In ClippedAtEdges, the area runs from 0x101 to
// 0x10F. The word unit 0x100..0x104 is cut to 0x101+3 and the unit 0x10C..0x110 to 0x10C+3.
// SharedPage-style touching (1+2 then 3+2) merges into one range {1,5}.
INSTANTIATE_TEST_SUITE_P(
    MemoryImage, RangeTable,
    ::testing::Values(WriteCase{"TouchingMerge",
                                0,
                                0x1000,
                                {{0, 16}, {16, 16}},
                                {{0, 32}},
                                {{0, 32}},
                                {{0, 32}},
                                {{0, 32}}},
                      WriteCase{"GapKeepsBoth",
                                0,
                                0x1000,
                                {{0, 16}, {16, 16}, {0x100, 4}},
                                {{0, 32}, {0x100, 0x104}},
                                {{0, 32}, {0x100, 4}},
                                {{0, 32}, {0x100, 4}},
                                {{0, 32}, {0x100, 4}}},
                      WriteCase{"BridgeJoinsAll",
                                0,
                                0x1000,
                                {{0, 16}, {16, 16}, {0x100, 4}, {0x20, 0xE0}},
                                {{0, 0x104}},
                                {{0, 0x104}},
                                {{0, 0x104}},
                                {{0, 0x104}}},
                      WriteCase{"InsideLeavesList",
                                0,
                                0x1000,
                                {{0x10, 0x20}, {0x18, 4}},
                                {{0x10, 0x30}},
                                {{0x10, 0x20}},
                                {{0x10, 0x20}},
                                {{0x10, 0x20}}},
                      WriteCase{"OutOfOrderWrites",
                                0,
                                0x1000,
                                {{0x200, 2}, {0x10, 2}, {0x100, 2}},
                                {{0x10, 0x12}, {0x100, 0x102}, {0x200, 0x202}},
                                {{0x10, 2}, {0x100, 2}, {0x200, 2}},
                                {{0x10, 2}, {0x100, 2}, {0x200, 2}},
                                {{0x10, 4}, {0x100, 4}, {0x200, 4}}},
                      WriteCase{"HalfwordTouchMerges",
                                0,
                                0x100,
                                {{1, 2}, {3, 2}},
                                {{1, 5}},
                                {{1, 4}},
                                {{0, 6}},
                                {{0, 8}}},
                      WriteCase{"HalfwordSeparate",
                                0,
                                0x100,
                                {{1, 1}, {4, 3}},
                                {{1, 2}, {4, 7}},
                                {{1, 1}, {4, 3}},
                                {{0, 2}, {4, 4}},
                                {{0, 8}}},
                      WriteCase{"WordJoinsNeighbours",
                                0,
                                0x100,
                                {{1, 1}, {5, 1}},
                                {{1, 2}, {5, 6}},
                                {{1, 1}, {5, 1}},
                                {{0, 2}, {4, 2}},
                                {{0, 8}}},
                      // Widening stays inside an area whose edges are not aligned.
                      WriteCase{"ClippedAtEdges",
                                0x101,
                                0x0E,
                                {{0x101, 1}, {0x10E, 1}},
                                {{0x101, 0x102}, {0x10E, 0x10F}},
                                {{0x101, 1}, {0x10E, 1}},
                                {{0x101, 1}, {0x10E, 1}},
                                {{0x101, 3}, {0x10C, 3}}},
                      WriteCase{"ZeroLengthChangesNothing",
                                0,
                                0x100,
                                {{0x10, 0}, {0x20, 4}, {0x24, 0}},
                                {{0x20, 0x24}},
                                {{0x20, 4}},
                                {{0x20, 4}},
                                {{0x20, 4}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BoundsCase {
  const char* name;
  uint32_t address;
  uint32_t length;
  bool accepted;
};

class WriteBounds : public ::testing::TestWithParam<BoundsCase> {};

// The area covers 0x100 to 0x200 and is filled with 0xFF. The source is 0x11, so each accepted
// byte is counted as changed, and a refused block must leave both bytes and ranges untouched.
TEST_P(WriteBounds, OutsideWritesChangeNothing) {
  const auto& c = GetParam();
  MemoryImage image(0x100, 0x100, 0xFF);
  std::vector<uint8_t> source(0x200, 0x11);
  EXPECT_EQ(image.Write(c.address, source.data(), c.length), c.accepted);
  size_t changed = 0;
  for (uint32_t i = 0; i < 0x100; ++i)
    changed += image.Data()[i] != 0xFF;
  if (c.accepted) {
    EXPECT_EQ(changed, c.length);
  } else {
    EXPECT_EQ(changed, 0u);
    EXPECT_TRUE(image.Ranges().empty());
  }
}

// CrossesEnd (0x1FD+4 = 0x201) is refused whole, not clipped. PastEnd is refused even with zero
// length. WrapsAround: 0x1F0+0xFFFFFF20 is 0x110 in 32 bits, which would look inside if summed
// without widening.
INSTANTIATE_TEST_SUITE_P(MemoryImage, WriteBounds,
                         ::testing::Values(BoundsCase{"LastFour", 0x1FC, 4, true},
                                           BoundsCase{"CrossesEnd", 0x1FD, 4, false},
                                           BoundsCase{"BelowStart", 0xFF, 2, false},
                                           BoundsCase{"PastEnd", 0x201, 0, false},
                                           BoundsCase{"WrapsAround", 0x1F0, 0xFFFFFF20u, false},
                                           BoundsCase{"Whole", 0x100, 0x100, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryImage, NullSourceIsRefused) {
  MemoryImage image(0, 16, 0);
  // A null source is refused and records no range.
  EXPECT_FALSE(image.Write(0, nullptr, 4));
  EXPECT_TRUE(image.Ranges().empty());
}

TEST(MemoryImage, OutsideRangeIsIgnoredEvenOnAnEmptyList) {
  MemoryImage image(0, 16, 0);
  // 8+16 = 24 runs past the 16-byte area, so the whole range is dropped rather than clipped.
  image.AddRange(8, 16);
  EXPECT_TRUE(image.Ranges().empty());
}

// A new image is the fill value throughout. Clear restores the fill where bytes were written and
// empties the ranges, while WholeSegment still covers the full area.
TEST(MemoryImage, NewImageAndClear) {
  MemoryImage image(0, 0x10000, 0xFF);
  for (uint32_t i = 0; i < 0x10000; ++i)
    ASSERT_EQ(image.Data()[i], 0xFF);
  EXPECT_TRUE(image.Ranges().empty());
  uint8_t b[4] = {1, 2, 3, 4};
  image.Write(0x10, b, 4);
  image.Clear();
  EXPECT_TRUE(image.Ranges().empty());
  EXPECT_EQ(image.Data()[0x10], 0xFF);
  auto whole = image.WholeSegment();
  EXPECT_EQ(whole.address, 0u);
  EXPECT_EQ(whole.length, 0x10000u);
}

// Compare looks only inside required's ranges, so the difference at 0x10 is ignored, and `at` is
// left at 0xDEAD on success. With mismatches at 0x8F and 0x85 the lower, 0x85, is reported.
// ByteCount is the two 16-byte ranges.
TEST(Memory, CompareReportsLowestMismatchInsideRangesOnly) {
  portwright::Memory memory(0, 0x100, 0xFF, 0);
  uint8_t block[16] = {};
  memory.required.Write(0x20, block, 16);
  memory.required.Write(0x80, block, 16);
  memory.readBack.Data()[0x10] = 0x00; // outside every range
  uint32_t at = 0xDEAD;
  memory.readBack.Write(0x20, block, 16);
  memory.readBack.Write(0x80, block, 16);
  EXPECT_TRUE(memory.Compare(&at));
  EXPECT_EQ(at, 0xDEADu);
  memory.readBack.Data()[0x8F] = 1;
  memory.readBack.Data()[0x85] = 1;
  EXPECT_FALSE(memory.Compare(&at));
  EXPECT_EQ(at, 0x85u);
  EXPECT_EQ(memory.ByteCount(), 32u);
}

TEST(Memory, ReadBackSegmentsFollowRequiredAndPointIntoReadBack) {
  // With last argument 1, the required range 0x11+3 comes back as the aligned 0x10+4, pointing
  // into readBack rather than required.
  portwright::Memory memory(0, 0x100, 0xFF, 1);
  uint8_t b[3] = {};
  memory.required.Write(0x11, b, 3);
  auto segments = memory.ReadBackSegments();
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0].address, 0x10u);
  EXPECT_EQ(segments[0].length, 4u);
  EXPECT_EQ(segments[0].data, memory.readBack.Data() + 0x10);
  memory.required.Clear();
  EXPECT_TRUE(memory.ReadBackSegments().empty());
}

} // namespace
