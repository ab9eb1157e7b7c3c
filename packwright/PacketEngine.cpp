#include "PacketEngine.h"

#include <algorithm>
#include <cstring>

#include "LLDevice.h"

std::mutex& LibraryMutex() {
  static std::mutex mutex;
  return mutex;
}

namespace {

void EncodeCommand(const RequestRecord& r, uint8_t* p) {
  std::memset(p, 0, probe::kPayloadSize);
  p[probe::off::kType] = probe::kCommand;
  p[probe::off::kGroup] = r.group;
  p[probe::off::kCommandCode] = r.command;
  probe::PutBig16(p + probe::off::kParameter, r.parameter);
  if (r.hasStream) {
    probe::PutBig32(p + probe::off::kStreamAddress, r.streamAddress);
    probe::PutBig32(p + probe::off::kStreamLength, r.streamLength);
  }
  p[probe::off::kInlineFlag] = r.hasInline;
  p[probe::off::kInlineCount] = r.inlineCount;
  std::memcpy(p + probe::off::kInlineData, r.inlineData, r.inlineCount);
}

void EncodeReset(uint8_t* p) {
  std::memset(p, 0, probe::kPayloadSize);
  p[probe::off::kType] = probe::kResetPacket;
}

// i / total x 100 in single precision, truncated. Each step is rounded to
// float through memory: x87 code keeps intermediates at the thread's own
// precision (53 bits on a Windows host thread), which truncates some values
// one lower (29 of 50 gives 57 instead of 58).
uint8_t Percent(size_t i, size_t total) {
  volatile float ratio = static_cast<float>(i) / static_cast<float>(total);
  volatile float percent = ratio * 100.0f;
  return static_cast<uint8_t>(percent);
}

} // namespace

void PacketEngine::Build(const RequestRecord& record) {
  elements_.clear();
  auto add = [&](bool send) -> uint8_t* {
    elements_.push_back(Element{send, {}});
    return elements_.back().payload;
  };
  if (!record.hasStream) {
    EncodeCommand(record, add(true));
    add(false);
    return;
  }
  chunks.clear();
  if (unitSize == 0)
    return; // could never be cut into chunks; an empty list fails the request
  for (uint32_t offset = 0; offset < record.streamLength; offset += unitSize) {
    RequestRecord chunk = record;
    chunk.streamAddress = record.streamAddress + offset;
    chunk.streamBuffer = record.streamBuffer + offset;
    chunk.streamLength = std::min(record.streamLength - offset, unitSize);
    chunks.push_back(chunk);
    if (record.streamLength - offset <= unitSize)
      break; // also keeps offset from wrapping near 4 GiB
  }
  for (const RequestRecord& chunk : chunks) {
    EncodeCommand(chunk, add(true));
    for (uint32_t done = 0; done < chunk.streamLength; done += probe::kMaxDataBytes) {
      uint32_t n = std::min<uint32_t>(chunk.streamLength - done, probe::kMaxDataBytes);
      if (record.streamToHost) {
        add(false);
      } else {
        uint8_t* p = add(true);
        p[probe::off::kType] = probe::kWriteData;
        p[probe::off::kDataCount] = static_cast<uint8_t>(n);
        std::memcpy(p + probe::off::kData, chunk.streamBuffer + done, n);
      }
    }
    add(false);
  }
}

bool PacketEngine::Transfer() {
  const size_t total = elements_.size();
  for (size_t i = 0; i < total; ++i) {
    Element& e = elements_[i];
    bool ok = e.send ? device->Send(e.payload, probe::kPayloadSize)
                     : device->Read(e.payload, probe::kPayloadSize);
    if (!ok)
      return false;
    uint8_t type = e.payload[probe::off::kType];
    if ((e.send && type == probe::kWriteData) || (!e.send && type == probe::kReadData))
      progress.store(Percent(i, total));
  }
  return true;
}

bool PacketEngine::Parse(const RequestRecord& record) {
  // Each chunk of a read stream must be filled by its own data packets,
  // exactly: a short answer would leave stale bytes in the caller's buffer
  // that look like data the probe sent.
  const bool readStream = record.hasStream && record.streamToHost;
  const RequestRecord* chunk = nullptr;
  size_t nextChunk = 0;
  uint32_t filled = 0;
  for (const Element& e : elements_) {
    const uint8_t* p = e.payload;
    if (e.send) {
      // In a read stream only the chunks' command packets are sent.
      if (readStream) {
        if (chunk && filled != chunk->streamLength)
          return false;
        chunk = &chunks[nextChunk++];
        filled = 0;
      }
      continue;
    }
    if (p[probe::off::kType] == probe::kResponse) {
      if (p[probe::off::kInlineFlag] == 1 && record.wantReply && record.replyBuffer)
        std::memcpy(record.replyBuffer, p + probe::off::kInlineData, record.replyCount);
      if (record.statusOut)
        *record.statusOut = probe::GetBig16(p + probe::off::kStatus);
    } else if (p[probe::off::kType] == probe::kReadData) {
      // Data only belongs in a read stream's buffer, and never past the
      // length the caller asked for.
      uint32_t n = p[probe::off::kDataCount];
      if (!chunk || n > probe::kMaxDataBytes || n > chunk->streamLength - filled)
        return false;
      std::memcpy(chunk->streamBuffer + filled, p + probe::off::kData, n);
      filled += n;
    }
  }
  return !readStream || (chunk && filled == chunk->streamLength);
}

void PacketEngine::FailurePath() {
  uint8_t packet[probe::kPayloadSize];
  EncodeReset(packet);
  if (device->Send(packet, probe::kPayloadSize)) {
    uint8_t answer[probe::kPayloadSize];
    device->Read(answer, probe::kPayloadSize); // its outcome does not matter
    failedFlag = 1;
  }
}

bool PacketEngine::Run(const RequestRecord& record) {
  std::lock_guard lock(LibraryMutex());
  failedFlag = 0;
  progress.store(0);
  Build(record);
  if (elements_.empty() || !Transfer()) {
    FailurePath();
    return false;
  }
  uint8_t group = elements_.front().payload[probe::off::kGroup];
  if (elements_.back().payload[probe::off::kGroup] != probe::EchoOf(group))
    return false;
  if (!Parse(record)) {
    // An answer the probe never sends: its protocol state is not trusted.
    FailurePath();
    return false;
  }
  return true;
}

bool PacketEngine::ResetProtocol() {
  uint8_t packet[probe::kPayloadSize];
  EncodeReset(packet);
  if (!device->Send(packet, probe::kPayloadSize))
    return false;
  uint8_t answer[probe::kPayloadSize] = {};
  bool ok = device->Read(answer, probe::kPayloadSize);
  failedFlag = 1;
  return ok && answer[probe::off::kType] == probe::kResetPacket;
}
