#pragma once
// A host copy of one MCU memory area with the list of address ranges written
// into it, so that only those ranges are erased, programmed and verified.
#include <cstdint>
#include <vector>

namespace portwright {

// One exported piece of an image; data points into the image's own buffer.
struct ImageSegment {
  uint32_t address;
  uint8_t* data;
  uint32_t length;
};

// A written range, half-open: first <= address < limit.
struct WrittenRange {
  uint32_t first;
  uint32_t limit;
  bool operator==(const WrittenRange&) const = default;
};

class MemoryImage {
public:
  MemoryImage(uint32_t start, uint32_t size, uint8_t fill);

  // Copies length bytes to address and records the range. False, changing
  // nothing, for a null source or a block not wholly inside the area. A
  // zero-length write inside the area succeeds and records nothing.
  bool Write(uint32_t address, const uint8_t* source, uint32_t length);
  // Records address..address+length as written, merging ranges that overlap
  // or touch. Ranges outside the area are ignored.
  void AddRange(uint32_t address, uint32_t length);

  std::vector<ImageSegment> ByteSegments();
  std::vector<ImageSegment> HalfwordSegments() { return WidenedSegments(2); }
  std::vector<ImageSegment> WordSegments() { return WidenedSegments(4); }
  ImageSegment WholeSegment();
  void Clear();

  uint32_t Start() const { return start_; }
  uint32_t End() const { return end_; }
  uint8_t Fill() const { return fill_; }
  const std::vector<WrittenRange>& Ranges() const { return ranges_; }
  void SetRanges(const std::vector<WrittenRange>& ranges) { ranges_ = ranges; }
  uint8_t* Data() { return data_.data(); }
  const uint8_t* Data() const { return data_.data(); }
  // True when address..address+length lies wholly inside the area.
  bool Contains(uint32_t address, uint32_t length) const;

private:
  std::vector<ImageSegment> WidenedSegments(uint32_t unit);

  uint8_t fill_;
  std::vector<uint8_t> data_;
  uint32_t start_;
  uint32_t end_;
  std::vector<WrittenRange> ranges_;
};

} // namespace portwright
