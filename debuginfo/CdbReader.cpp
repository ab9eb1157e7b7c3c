// Reading the .cdb: one record a line, "<kind>:<body>". Records of kinds not
// known here are skipped; a known record that does not parse stops the read
// with its file and line.
#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "CdbFields.h"
#include "debuginfo/DebugInfo.h"
#include "debuginfo/SourceNames.h"

namespace debuginfo {

using namespace cdb;

// Builds a DebugInfo from records fed in file order: an M: record sets the module that later
// G-scope records belong to, and line_ names the current record in messages. After Record returns
// false the builder keeps error_ and takes no more records; Finish runs once, since it moves info_
// out. symbols_ ties each key to one entry, so S: and L: records of a key merge into one symbol.
class CdbBuilder {
public:
  explicit CdbBuilder(std::string_view fileName) : fileName_(fileName) {}

  bool Record(std::string_view text, int line) {
    line_ = line;
    // Lines not shaped "<letter>:" are counted as skipped, not as errors.
    if (text.size() < 2 || text[1] != ':') {
      ++skipped_;
      return true;
    }
    const auto body = text.substr(2);
    // Counted before the switch and undone in default, so known_ counts only M, F, S, T and L
    // records; Finish treats zero as a file that is no .cdb.
    ++known_;
    switch (text.front()) {
    case 'M':
      return Module(body);
    case 'F':
      return FunctionRecord(body);
    case 'S':
      return SymbolRecord(body);
    case 'T':
      return TypeRecord(body);
    case 'L':
      return LinkerRecord(body);
    default:
      --known_;
      ++skipped_;
      return true;
    }
  }

  // An error or an empty file returns before any fix-up; then listings fill addresses, bad ends
  // are dropped and struct sizes worked out before functions are sorted for FunctionAt.
  LoadResult Finish(const std::vector<ListedSymbol>& listings) {
    LoadResult result;
    result.skippedRecords = skipped_;
    if (!error_.empty()) {
      result.error = error_;
      return result;
    }
    if (known_ == 0) {
      result.error = fileName_ + ": no SDCC debug records (not a .cdb of sdcc --debug?)";
      return result;
    }
    ApplyListings(listings, result.notes);
    if (!linked_)
      result.notes.push_back("no address records: the program was not linked with --debug");
    for (auto& f : info_.functions_) {
      if (f.start && f.end && *f.end < *f.start) {
        result.notes.push_back("function " + f.name + ": its end lies before its start, ignored");
        // Without its end, FunctionAt lets the function reach to the next function's start.
        f.end.reset();
      }
    }
    FinishStructs();
    // Stable: functions with a start come first by address; those without keep record order at the
    // end.
    std::stable_sort(info_.functions_.begin(), info_.functions_.end(),
                     [](const Function& a, const Function& b) {
                       if (a.start.has_value() != b.start.has_value())
                         return a.start.has_value();
                       return a.start.value_or(0) < b.start.value_or(0);
                     });
    info_.lines_.Finish();
    result.ok = true;
    result.info = std::move(info_);
    return result;
  }

  const std::string& Error() const { return error_; }

private:
  bool Fail(const std::string& what, std::string_view record) {
    // Long records are cut to 60 characters plus "..."; the false return lets callers write return
    // Fail(...).
    constexpr size_t kShown = 60;
    std::string shown(record.substr(0, kShown));
    if (record.size() > kShown)
      shown += "...";
    error_ = fileName_ + ":" + std::to_string(line_) + ": " + what + " in \"" + shown + "\"";
    return false;
  }

  bool Module(std::string_view body) {
    if (body.empty())
      return Fail("module record without a name", body);
    module_ = std::string(body);
    // Keeps first-seen order; a repeated M: record only resets module_.
    if (std::find(info_.modules_.begin(), info_.modules_.end(), module_) == info_.modules_.end())
      info_.modules_.push_back(module_);
    return true;
  }

  bool FunctionRecord(std::string_view body) {
    std::string_view keyText, chain, rest;
    Key key;
    if (!SplitTyped(body, keyText, chain, rest) || !ParseKey(keyText, key) ||
        (key.scope != 'G' && key.scope != 'F'))
      return Fail("bad function record", body);
    Function function;
    std::string error;
    if (!ParseTypeChain(chain, function.type, error))
      return Fail(error, body);
    Placement placement;
    if (!ParsePlacement(rest, placement, error))
      return Fail(error, body);
    // Of the numbers after the space letter, [1] is the stack size and, from five on, [2] to [4]
    // are interrupt flag, number and bank: 0,4,1,5,2 gives stack 4, interrupt 5, bank 2.
    if (placement.numbers.size() < 2)
      return Fail("function record without its stack fields", body);
    function.name = key.name;
    function.scope = ScopeOf(key.scope);
    // An F: key carries its own module; a global belongs to the last M: record.
    function.module = key.scope == 'F' ? key.module : module_;
    function.stackSize = placement.numbers[1];
    if (placement.numbers.size() >= 5) {
      function.isInterrupt = placement.numbers[2] != 0;
      function.interruptNumber = placement.numbers[3];
      function.registerBank = placement.numbers[4];
    }
    function.recordLine = line_;
    // A function already recorded, such as a global seen again from another module, keeps its
    // first record.
    if (FindFunction(key) == nullptr)
      info_.functions_.push_back(std::move(function));
    return true;
  }

  // Linear search: a 'G' key matches any global of that name, an 'F' key only a file-scope
  // function of its module; 'L' keys match nothing.
  Function* FindFunction(const Key& key) {
    for (auto& f : info_.functions_) {
      if (f.name == key.name &&
          ((key.scope == 'G' && f.scope == SymbolScope::Global) ||
           (key.scope == 'F' && f.scope == SymbolScope::File && f.module == key.module)))
        return &f;
    }
    return nullptr;
  }

  bool SymbolRecord(std::string_view body) {
    std::string_view keyText, chain, rest;
    Key key;
    // 'S' keys belong to structure members, read only inside T: records.
    if (!SplitTyped(body, keyText, chain, rest) || !ParseKey(keyText, key) || key.scope == 'S')
      return Fail("bad symbol record", body);
    Symbol symbol;
    std::string error;
    if (!ParseTypeChain(chain, symbol.type, error))
      return Fail(error, body);
    Placement placement;
    if (!ParsePlacement(rest, placement, error))
      return Fail(error, body);
    if (placement.numbers.size() < 2)
      return Fail("symbol record without its stack fields", body);
    if (placement.space == AddressSpace::Register && !placement.hasRegisters)
      return Fail("register symbol without its register list", body);
    // A function's S: record repeats its F: record.
    if (symbol.type.IsFunction())
      return true;
    symbol.hasType = true;
    Fill(symbol, key);
    symbol.space = placement.space;
    // numbers[0] flags a stack variable and numbers[1] is its offset.
    symbol.onStack = placement.numbers[0] != 0;
    symbol.stackOffset = placement.numbers[1];
    symbol.registers = std::move(placement.registers);
    symbol.recordLine = line_;
    if (const auto known = symbols_.find(key); known != symbols_.end()) {
      // The same declaration from another module adds nothing; a symbol
      // first met in an address record gets its type and place.
      auto& existing = info_.symbols_[known->second];
      if (!existing.hasType) {
        // The address from an earlier L: record survives the replacement.
        symbol.address = existing.address;
        existing = std::move(symbol);
      }
      return true;
    }
    // An index, not a pointer: info_.symbols_ grows and may reallocate.
    symbols_[key] = info_.symbols_.size();
    info_.symbols_.push_back(std::move(symbol));
    return true;
  }

  void Fill(Symbol& symbol, const Key& key) {
    symbol.name = key.name;
    symbol.scope = ScopeOf(key.scope);
    // G keys take the current M: module, F and L keys their own; function stays empty except for L
    // keys.
    symbol.module = key.scope == 'G' ? module_ : key.module;
    symbol.function = key.function;
    symbol.level = key.level;
    symbol.sublevel = key.sublevel;
    symbol.block = key.block;
  }

  bool TypeRecord(std::string_view body) {
    // Shaped "F<module>$tag[members]" or "G$tag[members]"; the tag is the field after the last '$'
    // before '['.
    const auto open = body.find('[');
    if (open == std::string_view::npos || body.back() != ']')
      return Fail("bad type record", body);
    auto head = body.substr(0, open);
    std::string_view tag;
    if (!PopField(head, tag) || tag.empty() || head.empty() ||
        (head.front() != 'F' && head.front() != 'G'))
      return Fail("bad type record name", body);
    StructType type;
    type.module = std::string(head.substr(1));
    type.tag = std::string(tag);
    auto members = body.substr(open + 1, body.size() - open - 2);
    while (!members.empty()) {
      // ({offset}S:S$name$level$block(chain),Z,0,0)
      if (!members.starts_with("({"))
        return Fail("bad structure member", body);
      const auto closeBrace = members.find('}');
      int offset = 0;
      if (closeBrace == std::string_view::npos ||
          !ParseInt(members.substr(2, closeBrace - 2), offset) || offset < 0)
        return Fail("bad structure member offset", body);
      auto rest = members.substr(closeBrace + 1);
      if (!rest.starts_with("S:"))
        return Fail("bad structure member", body);
      rest.remove_prefix(2);
      std::string_view keyText, chain, placementText;
      Key key;
      if (!SplitTyped(rest, keyText, chain, placementText) || !ParseKey(keyText, key))
        return Fail("bad structure member", body);
      // The member's placement, e.g. ",Z,0,0", is not read; the ')' after it closes the member and
      // the next member starts past it.
      const auto end = placementText.find(')');
      if (end == std::string_view::npos)
        return Fail("unterminated structure member", body);
      Member member;
      member.name = key.name;
      member.offset = static_cast<uint32_t>(offset);
      std::string error;
      if (!ParseTypeChain(chain, member.type, error))
        return Fail(error, body);
      type.members.push_back(std::move(member));
      members = placementText.substr(end + 1);
    }
    info_.structs_.push_back(std::move(type));
    return true;
  }

  bool LinkerRecord(std::string_view body) {
    // Set before the record is checked, so any L: record counts as linked.
    linked_ = true;
    const auto colon = body.rfind(':');
    uint32_t address = 0;
    if (colon == std::string_view::npos || !ParseHex(body.substr(colon + 1), address))
      return Fail("bad address", body);
    auto name = body.substr(0, colon);
    if (name.starts_with("C$")) {
      auto rest = name.substr(2);
      std::string_view block, level, line;
      LineRecord record;
      if (!PopField(rest, block) || !PopField(rest, level) || !PopField(rest, line) ||
          rest.empty() || !ParseInt(block, record.block) ||
          !ParseLevel(level, record.level, record.sublevel) || !ParseInt(line, record.line) ||
          record.line <= 0)
        return Fail("bad line record", body);
      record.file = std::string(rest);
      record.address = address;
      // Numbers C$ records in file order.
      record.order = lineOrder_++;
      info_.lines_.Add(std::move(record));
      return true;
    }
    if (name.starts_with("A$")) {
      auto rest = name.substr(2);
      std::string_view line;
      AsmLineRecord record;
      if (!PopField(rest, line) || rest.empty() || !ParseInt(line, record.line))
        return Fail("bad assembler line record", body);
      record.module = std::string(rest);
      record.address = address;
      info_.asmLines_.push_back(std::move(record));
      return true;
    }
    // A leading X marks a function's end address instead of its start.
    const bool end = name.starts_with("X");
    if (end)
      name.remove_prefix(1);
    Key key;
    if (!ParseKey(name, key) || key.scope == 'S')
      return Fail("bad address record", body);
    // Function records are G or F only, so an L key goes straight to the symbols.
    if (key.scope != 'L') {
      if (auto* function = FindFunction(key)) {
        (end ? function->end : function->start) = address;
        return true;
      }
    }
    if (end)
      return true; // the end of a function the file does not describe
    const auto found = symbols_.find(key);
    if (found != symbols_.end()) {
      info_.symbols_[found->second].address = address;
      return true;
    }
    // SDCC leaves out the S: record of some locals (parameters in an
    // overlaid segment): known by name and address only.
    Symbol symbol;
    // No type yet; a later S: record or the listings fill it in.
    Fill(symbol, key);
    symbol.address = address;
    symbol.recordLine = line_;
    symbols_[key] = info_.symbols_.size();
    info_.symbols_.push_back(std::move(symbol));
    return true;
  }

  // Listing names are read as keys; unknown or unreadable ones are skipped. A typed symbol takes
  // only a missing address, and only as a __bit variable; an untyped one also takes space and
  // size.
  void ApplyListings(const std::vector<ListedSymbol>& listings, std::vector<std::string>& notes) {
    for (const auto& listed : listings) {
      Key key;
      if (!ParseKey(listed.name, key))
        continue;
      const auto found = symbols_.find(key);
      if (found == symbols_.end())
        continue;
      auto& symbol = info_.symbols_[found->second];
      if (!symbol.address && (symbol.space == AddressSpace::Bit || !symbol.hasType))
        symbol.address = listed.address;
      if (!symbol.hasType) {
        symbol.space = listed.space;
        symbol.listedSize = listed.size;
      }
    }
    // One note per module with an unaddressed bit variable, however many it has.
    std::set<std::string> reported;
    for (const auto& symbol : info_.symbols_) {
      if (symbol.space == AddressSpace::Bit && !symbol.address &&
          reported.insert(symbol.module).second)
        notes.push_back("module " + symbol.module +
                        ": no listing (.rst) beside the .cdb, its __bit variables have no address");
    }
  }

  void FinishStructs() {
    for (auto& type : info_.structs_) {
      // Two or more members all at offset 0 make a union, unless every member is a bare bitfield,
      // since bitfields packed in one unit also share offset 0.
      bool allAtZero = type.members.size() >= 2;
      bool anyWhole = false;
      for (const auto& member : type.members) {
        allAtZero = allAtZero && member.offset == 0;
        anyWhole = anyWhole || member.type.base.kind != BaseKind::Bitfield ||
                   !member.type.declarators.empty();
        // Size is the furthest member end: offsets 0 and 2 with sizes 2 and 4 give 6.
        type.size = std::max<uint32_t>(type.size, member.offset + member.type.size);
      }
      type.isUnion = allAtZero && anyWhole;
    }
  }

  std::string fileName_;
  std::string module_;
  std::string error_;
  int line_ = 0;
  int lineOrder_ = 0;
  int skipped_ = 0;
  int known_ = 0;       // records of the kinds read here
  bool linked_ = false; // any L: record
  DebugInfo info_;
  // Key to index in info_.symbols_; an index stays valid as the vector grows.
  std::map<Key, size_t> symbols_;
};

LoadResult ParseCdb(std::string_view text, std::string_view fileName,
                    const std::vector<ListedSymbol>& listings) {
  CdbBuilder builder(fileName);
  // Counts every line, blank ones too, so messages name the real file line.
  int line = 0;
  size_t position = 0;
  while (position < text.size()) {
    auto end = text.find('\n', position);
    if (end == std::string_view::npos)
      end = text.size();
    auto record = text.substr(position, end - position);
    position = end + 1;
    ++line;
    // One '\r' of a CRLF line is dropped before the record is read.
    if (!record.empty() && record.back() == '\r')
      record.remove_suffix(1);
    if (record.empty())
      continue;
    // The first failing record ends the read; Finish then returns its error.
    if (!builder.Record(record, line))
      break;
  }
  return builder.Finish(listings);
}

namespace {

bool ReadText(const std::filesystem::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  // Binary mode keeps the bytes as they are; the parsers drop the '\r' of CRLF lines.
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

} // namespace

LoadResult LoadCdbFile(const std::filesystem::path& path) {
  std::string text;
  std::error_code ec;
  // The error_code overloads keep filesystem calls from throwing; a directory or unreadable file
  // ends in one message.
  if (std::filesystem::is_directory(path, ec) || !ReadText(path, text)) {
    LoadResult result;
    result.error = path.string() + ": cannot read the debug information file";
    return result;
  }
  // The modules, to find their listings beside the file.
  std::set<std::string> modules;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("M:")) {
      // Dropped so CRLF files give the module names ParseCdb will see.
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      modules.insert(line.substr(2));
    }
  }
  std::vector<ListedSymbol> listings;
  // A bare file name has no parent path, so the current directory is searched.
  const auto dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // A directory error ends the scan quietly; the .cdb is still parsed, its bit variables perhaps
  // without addresses.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& file = it->path();
    // Only .rst files whose stem, mapped by RecordedSourceName, names a module of this .cdb.
    if (file.extension() != ".rst" || modules.count(RecordedSourceName(file.stem().string())) == 0)
      continue;
    std::string listing;
    // An unreadable listing is skipped.
    if (ReadText(file, listing)) {
      auto symbols = ParseListing(listing);
      listings.insert(listings.end(), std::make_move_iterator(symbols.begin()),
                      std::make_move_iterator(symbols.end()));
    }
  }
  return ParseCdb(text, path.string(), listings);
}

} // namespace debuginfo
