/*
 * Holds line records for code addresses and answers lookups in both directions: from an address to
 * the record whose code covers it, and from a file and line to the addresses where that line's
 * code begins. Add appends records and notes each file name once. Finish must run after the last
 * Add, because LineAt and IsLineStart binary-search byAddress_ and rely on it being sorted by
 * address. The sort is stable, so records at equal addresses keep the order they were added in.
 * Path lookups reduce a path to its recorded name and match it exactly, then ignoring case.
 */
#include "debuginfo/LineTable.h"

#include <algorithm>
#include <cctype>

#include "debuginfo/SourceNames.h"

namespace debuginfo {

void LineTable::Add(LineRecord record) {
  // files_ keeps each file name once, in the order the names were first seen.
  if (std::find(files_.begin(), files_.end(), record.file) == files_.end())
    files_.push_back(record.file);
  byAddress_.push_back(std::move(record));
}

void LineTable::Finish() {
  std::stable_sort(byAddress_.begin(), byAddress_.end(),
                   [](const LineRecord& a, const LineRecord& b) { return a.address < b.address; });
}

const LineRecord* LineTable::LineAt(uint32_t address, uint32_t lowest) const {
  // First record above the address; the one before it is the last record
  // at the highest address not above it.
  auto it = std::upper_bound(byAddress_.begin(), byAddress_.end(), address,
                             [](uint32_t a, const LineRecord& r) { return a < r.address; });
  if (it == byAddress_.begin())
    return nullptr;
  --it;
  // lowest limits how far back the match may lie. With records at 0x100 and 0x120, LineAt(0x118,
  // 0x110) finds 0x100 and returns null because 0x100 is below 0x110.
  return it->address >= lowest ? &*it : nullptr;
}

bool LineTable::IsLineStart(uint32_t address) const {
  const auto it = std::lower_bound(byAddress_.begin(), byAddress_.end(), address,
                                   [](const LineRecord& r, uint32_t a) { return r.address < a; });
  // lower_bound lands on the first record not below the address, so the answer is true only when a
  // record begins exactly there.
  return it != byAddress_.end() && it->address == address;
}

std::vector<const LineRecord*> LineTable::RecordsOf(std::string_view file) const {
  std::vector<const LineRecord*> records;
  for (const auto& r : byAddress_) {
    if (r.file == file)
      records.push_back(&r);
  }
  return records;
}

std::vector<uint32_t> LineTable::AddressesOf(std::string_view file, int line) const {
  // A range is a run of the line's records in address order that no record
  // of another line interrupts; it starts at the run's first record.
  std::vector<uint32_t> starts;
  bool inRun = false;
  for (const auto* r : RecordsOf(file)) {
    if (r->line == line) {
      if (!inRun)
        starts.push_back(r->address);
      inRun = true;
    } else {
      inRun = false;
    }
  }
  return starts;
}

std::optional<LineTable::Resolved> LineTable::Resolve(std::string_view file, int line) const {
  int best = 0;
  for (const auto& r : byAddress_) {
    if (r.file == file && r.line >= line && (best == 0 || r.line < best))
      best = r.line;
  }
  if (best == 0)
    return std::nullopt;
  return Resolved{best, AddressesOf(file, best)};
}

std::string LineTable::FileForPath(std::string_view path) const {
  const auto name = RecordedSourceName(path);
  for (const auto& file : files_) {
    if (file == name)
      return file;
  }
  auto lower = [](std::string text) {
    for (auto& c : text)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  // The case-insensitive pass runs only after the exact pass finds nothing, so an exact name wins
  // over one that differs only in case. If neither pass matches, the result is an empty string.
  const auto lowered = lower(name);
  for (const auto& file : files_) {
    if (lower(file) == lowered)
      return file;
  }
  return {};
}

} // namespace debuginfo
