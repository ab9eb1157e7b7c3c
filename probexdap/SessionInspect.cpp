// The session's views of a halted target: the stack, memory and code
// (scopes, variables and expressions: SessionValues.cpp).
#include "Session.h"

#include <algorithm>
#include <cstdio>

#include "MemoryReference.h"
#include "RequestArguments.h"

namespace probexdap {

// --- The stack ---------------------------------------------------------------------------------

const std::vector<StackFrame>& Session::Frames() {
  // The unwound stack is cached until framesValid_ is cleared. Running, restarting and every write
  // in this session clear it, so several requests during one stop share a single unwind.
  if (!framesValid_) {
    frames_ = UnwindStack(program_, *view_);
    framesValid_ = true;
  }
  return frames_;
}

// The name is the file as the debug info records it. A path is added only when the program
// resolves that name to a file, so an unresolved file still shows by name.
Json Session::SourceOf(const std::string& recorded) {
  Json source = {{"name", recorded}};
  std::string path = program_.SourcePath(recorded);
  if (!path.empty())
    source["path"] = path;
  return source;
}

void Session::StackTrace(const Json& request) {
  const auto& frames = Frames();
  // An empty stack means the unwind could not even start, so the request fails rather than
  // answering with zero frames.
  if (frames.empty()) {
    channel_.Fail(request, "cannot read the target's PC");
    return;
  }
  // Negative arguments count as 0, and levels 0 means every frame from start on. Example:
  // startFrame 2 and levels 3 over 7 frames give ids 2, 3 and 4, with totalFrames 7.
  size_t start = static_cast<size_t>(std::max(Argument<int>(request, "startFrame", 0), 0));
  size_t levels = static_cast<size_t>(std::max(Argument<int>(request, "levels", 0), 0));
  Json list = Json::array();
  for (size_t i = start; i < frames.size() && (levels == 0 || list.size() < levels); ++i) {
    const StackFrame& f = frames[i];
    uint32_t pc = f.pc;
    // The id is the frame's index in the cached stack, and Scopes and Evaluate take it back as
    // frameId. A frame with no known function is named by its code address as a memory reference.
    Json item = {{"id", static_cast<int>(i)},
                 {"name", f.function ? f.function->name : FormatMemoryReference({'c', pc})},
                 {"line", 0},
                 {"column", 0},
                 {"instructionPointerReference", Hex(pc, 4)}};
    // A caller's line is the one of its call, just before the return address.
    uint32_t at = f.context.ScopePc();
    const debuginfo::LineRecord* rec = program_.Info().LineAt(at);
    // A frame with no function information gets no source even when a line record covers its
    // address, so its line stays 0.
    if (rec && f.function) {
      item["source"] = SourceOf(rec->file);
      item["line"] = rec->line;
      item["column"] = 1;
    }
    list.push_back(item);
  }
  // totalFrames counts the whole stack whatever the paging, so the client can ask for further
  // pages.
  channel_.Respond(request, {{"stackFrames", list}, {"totalFrames", frames.size()}});
}

// --- Memory and code ---------------------------------------------------------------------------

void Session::ReadMemory(const Json& request) {
  std::string text = Argument<std::string>(request, "memoryReference", "");
  auto ref = ParseMemoryReference(text);
  if (!ref) {
    channel_.Fail(request, "not a memory reference: \"" + text +
                               "\" (write x:0x100, d:0x30, i:0x80, p:0x10 or c:0x100)");
    return;
  }
  int64_t offset = Argument<int64_t>(request, "offset", 0);
  int64_t count = Argument<int64_t>(request, "count", 0);
  // The sum is taken in 64 bits, so a negative offset below the reference gives a negative first,
  // which is rejected, instead of wrapping. Example: d:0x30 with offset -0x40 gives -0x10 and
  // fails.
  int64_t first = static_cast<int64_t>(ref->address) + offset;
  int64_t size = SpaceSize(ref->space);
  if (count < 0 || first < 0 || first >= size) {
    channel_.Fail(request, "outside the space of " + text);
    return;
  }
  // Only bytes inside the space are read. Example: a space of 0x100 bytes, first 0xF0 and count
  // 0x20 read 0x10 bytes and report 0x10 unreadable.
  int64_t readable = std::min(count, size - first);
  std::vector<uint8_t> bytes;
  MemoryReference at{ref->space, static_cast<uint32_t>(first)};
  if (!view_->Read(ref->space, at.address, static_cast<uint32_t>(readable), &bytes)) {
    // When the read fails, the whole count is reported unreadable and no data is sent.
    channel_.Respond(request, {{"address", FormatMemoryReference(at)}, {"unreadableBytes", count}});
    return;
  }
  // The address answered is the one after the offset, not the reference as given.
  Json body = {{"address", FormatMemoryReference(at)}, {"data", Base64(bytes)}};
  if (readable < count)
    body["unreadableBytes"] = count - readable;
  channel_.Respond(request, body);
}

const std::vector<uint32_t>& Session::InstructionStarts() {
  // Built once and then reused; Restart clears it when it loads another program.
  if (instructionStarts_.empty()) {
    // Linear from each segment's start: SDCC puts no data between functions.
    for (const auto& segment : program_.Segments()) {
      uint32_t a = segment.address;
      while (a < segment.End()) {
        instructionStarts_.push_back(a);
        auto ins = program_.Decode(a);
        // A byte that does not decode counts as a one-byte instruction, so the walk always moves
        // forward and ends.
        a += ins ? ins->length : 1;
      }
    }
  }
  return instructionStarts_;
}

void Session::Disassemble(const Json& request) {
  std::string text = Argument<std::string>(request, "memoryReference", "");
  auto ref = ParseMemoryReference(text);
  // Only the code space can be disassembled.
  if (!ref || ref->space != 'c') {
    channel_.Fail(request, "not a code address: \"" + text + "\"");
    return;
  }
  int64_t address = static_cast<int64_t>(ref->address) + Argument<int64_t>(request, "offset", 0);
  int64_t instructionOffset = Argument<int64_t>(request, "instructionOffset", 0);
  // The count is bounded to 0..4096, which caps the size of one answer.
  int64_t count = std::clamp<int64_t>(Argument<int64_t>(request, "instructionCount", 0), 0, 4096);
  const auto& starts = InstructionStarts();
  // The instruction at or after the address; before the image, index 0.
  auto it = std::lower_bound(starts.begin(), starts.end(),
                             static_cast<uint32_t>(std::max<int64_t>(address, 0)));
  // instructionOffset moves in whole instructions from the start found. Example: starts 0x0000,
  // 0x0002, 0x0003; address 0x0003 and offset -2 give index 2 - 2 = 0.
  int64_t index = (it - starts.begin()) + instructionOffset;
  const auto& info = program_.Info();
  Json list = Json::array();
  // Example: index -1 with count 3 gives one placeholder, then starts[0] and starts[1].
  for (int64_t i = index; i < index + count; ++i) {
    if (i < 0 || i >= static_cast<int64_t>(starts.size())) {
      // Outside the image: placeholders keep the count the client asked for.
      list.push_back(
          {{"address", Hex(0, 4)}, {"instruction", "??"}, {"presentationHint", "invalid"}});
      continue;
    }
    uint32_t a = starts[static_cast<size_t>(i)];
    auto ins = program_.Decode(a);
    Json item = {{"address", Hex(a, 4)}, {"instruction", ins ? ins->text : "??"}};
    std::string bytes;
    for (uint32_t k = 0; ins && k < ins->length; ++k) {
      char b[4];
      // b holds a space, two hex digits and the terminator. A byte that cannot be read prints as
      // 00.
      std::snprintf(b, sizeof b, k ? " %02X" : "%02X",
                    static_cast<unsigned>(program_.CodeByte(a + k).value_or(0)) & 0xFFu);
      bytes.append(b);
    }
    item["instructionBytes"] = bytes;
    // The code address is mapped to the debug info's address before the function and line lookups.
    const uint32_t at = program_.DebugAddress(a);
    // The symbol labels only the first instruction of a function.
    if (const auto* f = info.FunctionAt(at); f && f->start == at)
      item["symbol"] = f->name;
    // The location is given only where a line begins, so each line labels just its first
    // instruction.
    if (info.Lines().IsLineStart(at)) {
      if (const auto* rec = info.LineAt(at)) {
        item["location"] = SourceOf(rec->file);
        item["line"] = rec->line;
      }
    }
    list.push_back(item);
  }
  channel_.Respond(request, {{"instructions", list}});
}

} // namespace probexdap
