#include "MemoryImage.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace portwright {

MemoryImage::MemoryImage(uint32_t start, uint32_t size, uint8_t fill)
    : fill_(fill), data_(size, fill), start_(start), end_(start + size) {}

bool MemoryImage::Contains(uint32_t address, uint32_t length) const {
  // 64-bit sums: a block near the top of the address space must not wrap in.
  return address >= start_ && uint64_t{address} + length <= end_;
}

bool MemoryImage::Write(uint32_t address, const uint8_t* source, uint32_t length) {
  if (!source || !Contains(address, length))
    return false;
  if (length == 0)
    return true;
  std::memcpy(data_.data() + (address - start_), source, length);
  AddRange(address, length);
  return true;
}

void MemoryImage::AddRange(uint32_t address, uint32_t length) {
  // An empty or outside range would make segments point beyond the buffer.
  if (length == 0 || !Contains(address, length))
    return;
  uint32_t lo = address;
  uint32_t hi = address + length;
  std::vector<WrittenRange> merged;
  merged.reserve(ranges_.size() + 1);
  size_t i = 0;
  while (i < ranges_.size() && ranges_[i].limit < lo)
    merged.push_back(ranges_[i++]);
  while (i < ranges_.size() && ranges_[i].first <= hi) {
    lo = std::min(lo, ranges_[i].first);
    hi = std::max(hi, ranges_[i].limit);
    ++i;
  }
  merged.push_back({lo, hi});
  while (i < ranges_.size())
    merged.push_back(ranges_[i++]);
  ranges_ = std::move(merged);
}

std::vector<ImageSegment> MemoryImage::ByteSegments() {
  std::vector<ImageSegment> segments;
  segments.reserve(ranges_.size());
  for (const auto& r : ranges_)
    segments.push_back({r.first, data_.data() + (r.first - start_), r.limit - r.first});
  return segments;
}

std::vector<ImageSegment> MemoryImage::WidenedSegments(uint32_t unit) {
  std::vector<ImageSegment> widened;
  widened.reserve(ranges_.size());
  for (const auto& r : ranges_) {
    uint64_t first = r.first & ~uint64_t{unit - 1};
    uint64_t limit = (uint64_t{r.limit} + unit - 1) & ~uint64_t{unit - 1};
    // Clipped to the area, so a segment never reaches outside the buffer when
    // the area's edges are not aligned.
    first = std::max<uint64_t>(first, start_);
    limit = std::min<uint64_t>(limit, end_);
    auto f = static_cast<uint32_t>(first);
    widened.push_back({f, data_.data() + (f - start_), static_cast<uint32_t>(limit - first)});
  }
  // Exchange sort; the lists are short (one entry per block of the program).
  for (size_t i = 0; i < widened.size(); ++i)
    for (size_t j = i + 1; j < widened.size(); ++j)
      if (widened[i].address > widened[j].address)
        std::swap(widened[i], widened[j]);
  std::vector<ImageSegment> merged;
  for (const auto& next : widened) {
    if (!merged.empty()) {
      auto& current = merged.back();
      if (uint64_t{next.address} <= uint64_t{current.address} + current.length) {
        uint64_t nextEnd = uint64_t{next.address} + next.length;
        uint64_t currentEnd = uint64_t{current.address} + current.length;
        current.length = static_cast<uint32_t>(std::max(nextEnd, currentEnd) - current.address);
        continue;
      }
    }
    merged.push_back(next);
  }
  return merged;
}

ImageSegment MemoryImage::WholeSegment() {
  return {start_, data_.data(), end_ - start_};
}

void MemoryImage::Clear() {
  ranges_.clear();
  std::fill(data_.begin(), data_.end(), fill_);
}

} // namespace portwright
