#pragma once
// C line records both ways. Several lines may share an address (the last
// record at an address names it); one line may own several ranges (a loop's
// test and its increment), each starting at its lowest address.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "debuginfo/Symbols.h"

namespace debuginfo {

class LineTable {
public:
  void Add(LineRecord record);
  // Sorts the records; call once after the last Add.
  void Finish();

  // The record naming `address`: the last record at the highest address not
  // above it and not below `lowest` (a function's start, so that a line of
  // another function never names it).
  const LineRecord* LineAt(uint32_t address, uint32_t lowest = 0) const;
  // Whether a line record starts at `address`.
  bool IsLineStart(uint32_t address) const;

  // Where the ranges of `line` in `file` (a recorded name) start, lowest first.
  std::vector<uint32_t> AddressesOf(std::string_view file, int line) const;

  struct Resolved {
    int line = 0; // the line that has the code
    std::vector<uint32_t> addresses;
  };
  // A breakpoint's line: `line` if it has code, else the next line of the
  // file that has; none past the file's last line with code.
  std::optional<Resolved> Resolve(std::string_view file, int line) const;

  // Recorded file names, in the order first seen.
  const std::vector<std::string>& Files() const { return files_; }
  // The recorded name matching a real path (see SourceNames.h); exact first,
  // then ignoring case. Empty when the table has no such file.
  std::string FileForPath(std::string_view path) const;

  // Records of one file, by address then file order.
  std::vector<const LineRecord*> RecordsOf(std::string_view file) const;
  const std::vector<LineRecord>& Records() const { return byAddress_; }

private:
  std::vector<LineRecord> byAddress_; // by address, then file order
  std::vector<std::string> files_;
};

} // namespace debuginfo
