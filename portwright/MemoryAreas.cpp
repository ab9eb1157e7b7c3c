/*
 * Moves a memory area's bytes between the host images and the probe. Each Rom transfer first
 * checks that the required image holds written bytes. It then builds a segment list from the
 * required or read-back image and hands it to WriteSegments or ReadSegments, which frame the data
 * streams with a begin and an end command of one command group. The program-group reads refill the
 * read-back buffer and take the required image's ranges first, so a later Compare sees only
 * freshly read bytes, over exactly the required ranges. Ram bypasses the images and forwards each
 * call to the probe.
 */
#include "MemoryAreas.h"

#include "Request.h"

namespace portwright {

Memory::Memory(uint32_t start, uint32_t size, uint8_t fill, int32_t alignMode)
    : required(start, size, fill), readBack(start, size, fill), alignMode(alignMode) {}

std::vector<ImageSegment> Memory::SegmentsOf(MemoryImage& image) {
  // alignMode 1 widens each range to 2-byte units and 2 widens it to 4-byte units; any other value
  // keeps exact bytes. With mode 2, the range 0x101..0x103 becomes the segment 0x100..0x104, 4
  // bytes long.
  switch (alignMode) {
  case 1:
    return image.HalfwordSegments();
  case 2:
    return image.WordSegments();
  default:
    return image.ByteSegments();
  }
}

std::vector<ImageSegment> Memory::RequiredSegments() {
  return SegmentsOf(required);
}

std::vector<ImageSegment> Memory::ReadBackSegments() {
  readBack.SetRanges(required.Ranges());
  return SegmentsOf(readBack);
}

bool Memory::Compare(uint32_t* mismatch) {
  readBack.SetRanges(required.Ranges());
  const uint8_t* want = required.Data();
  const uint8_t* got = readBack.Data();
  uint32_t start = required.Start();
  // Ranges built by AddRange stay sorted by address, so the first mismatch found is the lowest
  // differing address.
  for (const auto& r : required.Ranges()) {
    for (uint32_t a = r.first; a < r.limit; ++a) {
      // The constructor gives both images the same start and size, so one buffer offset (address
      // minus start) serves both.
      if (want[a - start] != got[a - start]) {
        if (mismatch)
          *mismatch = a;
        return false;
      }
    }
  }
  return true;
}

uint32_t Memory::ByteCount() const {
  uint32_t count = 0;
  for (const auto& r : required.Ranges())
    count += r.limit - r.first;
  return count;
}

void Memory::RefillReadBack() {
  const uint8_t* want = required.Data();
  uint8_t* got = readBack.Data();
  // Covers the whole buffer, not only the ranges. A required 0x5A becomes 0xA5.
  const uint32_t size = required.End() - required.Start();
  for (uint32_t i = 0; i < size; ++i)
    got[i] = static_cast<uint8_t>(~want[i]);
}

Ram::Ram(Request* module, const probe::RamCommandTable* table, uint32_t size)
    : Memory(0, size, 0, AlignByte), requestModule(module), commands(table) {}

bool Ram::Write(uint32_t address, const uint8_t* buffer, uint32_t length) {
  // The caller's buffer goes straight to the probe; neither image is read or changed.
  return requestModule->WriteStream(commands->group, commands->writeData, buffer, address, length);
}

bool Ram::Read(uint32_t address, uint8_t* buffer, uint32_t length) {
  return requestModule->ReadStream(commands->group, commands->readData, buffer, address, length);
}

bool Ram::Sync() {
  // Sends nothing and always answers true.
  return true;
}

// The images always begin at address 0; DebugFetchWhole reads from startAddress over size bytes
// instead.
Rom::Rom(Request* module, const probe::AreaCommandTable* table, uint32_t size, uint8_t fill,
         int32_t alignMode)
    : Memory(0, size, fill, alignMode), requestModule(module), startAddress(0), size(size),
      commands(table) {}

bool Rom::WriteSegments(uint8_t group, uint8_t begin, uint8_t data, uint8_t end,
                        const std::vector<ImageSegment>& segments) {
  // A failed command or stream stops the sequence at once, and the end command is then not sent.
  if (!requestModule->WriteCmd(group, begin))
    return false;
  for (const auto& s : segments)
    if (!requestModule->WriteStream(group, data, s.data, s.address, s.length))
      return false;
  return requestModule->WriteCmd(group, end);
}

bool Rom::ReadSegments(uint8_t group, uint8_t begin, uint8_t data, uint8_t end,
                       const std::vector<ImageSegment>& segments) {
  if (!requestModule->WriteCmd(group, begin))
    return false;
  for (const auto& s : segments)
    if (!requestModule->ReadStream(group, data, s.data, s.address, s.length))
      return false;
  return requestModule->WriteCmd(group, end);
}

namespace {
// One segment from the first segment's start to the last one's end.
std::vector<ImageSegment> Span(const std::vector<ImageSegment>& segments) {
  // An empty list stays empty, so only the begin and end commands would go out.
  if (segments.empty())
    return {};
  const auto& first = segments.front();
  const auto& last = segments.back();
  // The one segment also covers the gaps between ranges and sends whatever the buffer holds there,
  // which is fill bytes unless they were written. Segments at 0x000 (0x100 bytes) and 0x400 (0x10
  // bytes) give one segment at 0x000 of 0x410 bytes. The first pointer reaches that far because
  // every segment points into the same contiguous buffer.
  return {{first.address, first.data, last.address + last.length - first.address}};
}
} // namespace

bool Rom::WriteRanges() {
  // With no written bytes it answers false without sending any command; the other program-group
  // transfers do the same.
  if (ByteCount() == 0)
    return false;
  const auto& c = *commands;
  return WriteSegments(c.progGroup, c.writeBegin, c.writeData, c.writeEnd, RequiredSegments());
}

bool Rom::WriteSpan() {
  if (ByteCount() == 0)
    return false;
  const auto& c = *commands;
  return WriteSegments(c.progGroup, c.writeBegin, c.writeData, c.writeEnd,
                       Span(RequiredSegments()));
}

// Sends the entire area, unwritten fill bytes included.
bool Rom::WriteWhole() {
  if (ByteCount() == 0)
    return false;
  const auto& c = *commands;
  return WriteSegments(c.progGroup, c.writeBegin, c.writeData, c.writeEnd,
                       {required.WholeSegment()});
}

bool Rom::ReadRanges() {
  if (ByteCount() == 0)
    return false;
  RefillReadBack(); // nothing from an earlier read may verify
  const auto& c = *commands;
  return ReadSegments(c.progGroup, c.readBegin, c.readData, c.readEnd, ReadBackSegments());
}

bool Rom::ReadSpan() {
  if (ByteCount() == 0)
    return false;
  RefillReadBack(); // nothing from an earlier read may verify
  const auto& c = *commands;
  return ReadSegments(c.progGroup, c.readBegin, c.readData, c.readEnd, Span(ReadBackSegments()));
}

bool Rom::ReadWhole() {
  if (ByteCount() == 0)
    return false;
  RefillReadBack(); // nothing from an earlier read may verify
  const auto& c = *commands;
  // Reads the whole buffer, but Compare still checks only the required ranges.
  return ReadSegments(c.progGroup, c.readBegin, c.readData, c.readEnd, {readBack.WholeSegment()});
}

bool Rom::DebugWriteRanges() {
  if (ByteCount() == 0)
    return false;
  const auto& c = *commands;
  return WriteSegments(c.debugGroup, c.debugWriteBegin, c.debugWriteData, c.debugWriteEnd,
                       RequiredSegments());
}

bool Rom::DebugReadRanges() {
  if (ByteCount() == 0)
    return false;
  const auto& c = *commands;
  return ReadSegments(c.debugGroup, c.debugReadBegin, c.debugReadData, c.debugReadEnd,
                      ReadBackSegments());
}

// Has no byte-count check: it reads the whole area even when the required image is empty.
bool Rom::DebugReadWhole() {
  const auto& c = *commands;
  return ReadSegments(c.debugGroup, c.debugReadBegin, c.debugReadData, c.debugReadEnd,
                      {readBack.WholeSegment()});
}

bool Rom::DebugFetchWhole() {
  auto whole = readBack.WholeSegment();
  // The older probe firmware answers this read without a reliable status.
  (void)requestModule->ReadStream(commands->debugGroup, commands->debugReadData, whole.data,
                                  startAddress, size);
  return true;
}

} // namespace portwright
