/*
 * Keeps the breakpoints as owned objects in a vector and mirrors each one into a raw byte record
 * that the driver reads at fixed offsets. Add fills a new record's flags, address, remaining count
 * and command pointer. Relink then rethreads the next pointers of all records in vector order and
 * leaves head_ on the first record. Add and Remove call Relink after each change, while Clear only
 * empties head_ and the vector. The command pointer aims into the Breakpoint's own string, so a
 * record's text lives exactly as long as its Breakpoint stays in the list.
 */
#include "agdihost/BreakpointList.h"

#include <algorithm>

#include "AgdiHost.h"

namespace agdihost {

namespace {
// The record as the IDE allocates it: at least the driver's fields, zeroed
// elsewhere.
constexpr size_t kRecordAllocation = agdi::kBpRecordSize + 8;

// Packs the type, masked to its type bits, together with the enabled bit into the record's flags
// word. Add and SetEnabled both go through here, so the flags in the record and the enabled field
// agree.
void WriteFlags(Breakpoint& bp) {
  uint32_t flags = (bp.type & agdi::kBpTypeMask) | (bp.enabled ? agdi::kBpEnabled : 0);
  agdi::Write<uint32_t>(bp.record.get(), agdi::kBpFlagsOffset, flags);
}
} // namespace

// The remaining count is kept only in the record, not in a field, so a read sees any change made
// there, such as Run's countdown.
uint32_t Breakpoint::Remaining() const {
  return agdi::Read<uint32_t>(record.get(), agdi::kBpCountOffset);
}

void Breakpoint::SetRemaining(uint32_t remaining) {
  agdi::Write<uint32_t>(record.get(), agdi::kBpCountOffset, remaining);
}

Breakpoint& BreakpointList::Add(uint32_t address, uint32_t type, bool enabled, uint32_t count,
                                const std::string& command, int id) {
  auto bp = std::make_unique<Breakpoint>();
  // An id of 0 takes nextId_. A given id also pushes nextId_ past it, so later automatic ids stay
  // above every id used. Example: with nextId_ at 1, adding id 7 makes nextId_ 8.
  bp->id = id ? id : nextId_;
  nextId_ = std::max(nextId_, bp->id + 1);
  bp->address = address;
  bp->type = type;
  bp->count = count;
  bp->command = command;
  bp->enabled = enabled;
  // The array form of make_unique value-initializes, so every byte beyond the fields written below
  // starts at zero.
  bp->record = std::make_unique<uint8_t[]>(kRecordAllocation); // zeroed
  WriteFlags(*bp);
  agdi::Write<uint32_t>(bp->record.get(), agdi::kBpAddressOffset, address);
  bp->SetRemaining(count);
  // An empty command is handed to the driver as a null pointer, not as a pointer to an empty
  // string.
  const char* text = bp->command.empty() ? nullptr : bp->command.c_str();
  agdi::Write<const char*>(bp->record.get(), agdi::kBpCommandOffset, text);
  list_.push_back(std::move(bp));
  Relink();
  return *list_.back();
}

void BreakpointList::SetEnabled(Breakpoint& bp, bool enabled) {
  bp.enabled = enabled;
  WriteFlags(bp);
}

void BreakpointList::Remove(int id) {
  list_.erase(std::remove_if(list_.begin(), list_.end(),
                             [id](const std::unique_ptr<Breakpoint>& bp) { return bp->id == id; }),
              list_.end());
  Relink();
}

void BreakpointList::Clear() {
  // head_ is cleared before the records are freed, so the head the driver reads never names
  // released memory. No relink is needed because no record remains.
  head_ = nullptr;
  list_.clear();
}

Breakpoint* BreakpointList::Find(int id) {
  for (auto& bp : list_)
    if (bp->id == id)
      return bp.get();
  return nullptr;
}

Breakpoint* BreakpointList::EnabledAt(uint32_t address) {
  for (auto& bp : list_)
    if (bp->enabled && bp->type == agdi::kBpTypeAddress &&
        agdi::OffsetOfAddress(bp->address) == agdi::OffsetOfAddress(address))
      return bp.get();
  return nullptr;
}

std::vector<Breakpoint*> BreakpointList::All() {
  std::vector<Breakpoint*> all;
  for (auto& bp : list_)
    all.push_back(bp.get());
  return all;
}

void BreakpointList::Relink() {
  void* next = nullptr;
  // Walking backwards lets each record point at the one after it in the vector. The last record
  // gets null, and head_ ends on the first record, or on null for an empty list.
  for (auto it = list_.rbegin(); it != list_.rend(); ++it) {
    agdi::Write<void*>((*it)->record.get(), agdi::kBpNextOffset, next);
    next = (*it)->record.get();
  }
  head_ = next;
}

} // namespace agdihost
