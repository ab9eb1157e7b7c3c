// The reader on .cdb files sdcc --debug wrote for the C test programs,
// checked against what the linker's map, the relocated listing and the
// program image say, read here on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TextLines.h"
#include "debuginfo/DebugInfo.h"
#include "debuginfo/ValueFormat.h"

using namespace debuginfo;
namespace fs = std::filesystem;

namespace {

const fs::path kPrograms = DEBUGINFO_PROGRAMS_DIR;

// Reads the whole file in binary mode, so line endings reach SplitLines unchanged. A missing file
// records a non-fatal failure and returns an empty string, so the caller simply finds no rows.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True only for a non-empty run of hex digits. The cast to unsigned char keeps isxdigit defined
// for bytes above 0x7F.
bool IsHex(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c));
  });
}

// "     00000008  _ticks   calls" rows of the linker's map.
std::map<std::string, uint32_t> MapSymbols(const fs::path& path) {
  // Each row is split into whitespace tokens. A row counts when its address token is exactly eight
  // hex digits and a name follows it, so "     00000008  _ticks   calls" gives symbols["_ticks"] =
  // 8. A later row with the same name overwrites an earlier one.
  std::map<std::string, uint32_t> symbols;
  for (const auto& line : testsupport::SplitLines(ReadText(path))) {
    std::istringstream in(line);
    std::string first, second;
    in >> first;
    // A two-character token ending in ':' is an area prefix, so the address is read from the token
    // after it.
    if (first.size() == 2 && first[1] == ':') // the space: "C:", "D:"
      in >> first;
    in >> second;
    // Requiring eight hex digits skips headers and the map's other tables, whose numbers are
    // shorter or are words.
    if (first.size() == 8 && IsHex(first) && !second.empty())
      symbols[second] = static_cast<uint32_t>(std::stoul(first, nullptr, 16));
  }
  return symbols;
}

// One row of the .rst listing. Only rows with an address column set located and address. The text
// field holds the row's last token, which is what the label lookups compare against.
struct ListingLine {
  bool located = false;
  uint32_t address = 0;
  bool code = false;  // assembled bytes follow the address
  int sourceLine = 0; // a ";\t<file>:<line>: ..." comment
  std::string text;
};

// The relocated listing: location column, code bytes, and the C source
// comments sdcc puts before each line's code.
std::vector<ListingLine> ReadListing(const fs::path& path) {
  std::vector<ListingLine> listing;
  for (const auto& raw : testsupport::SplitLines(ReadText(path))) {
    ListingLine line;
    std::istringstream in(raw);
    std::string first, second;
    in >> first >> second;
    // A located row has exactly six leading spaces and then a six-digit hex address. On such a
    // row, a two-digit hex second token means assembled bytes follow. For example, "      000123
    // E5 08" gives address 0x123 with code set, while a label row's second token is the label
    // itself.
    if (raw.size() > 12 && raw.compare(0, 6, "      ") == 0 && raw[6] != ' ' && IsHex(first) &&
        first.size() == 6) {
      line.located = true;
      line.address = static_cast<uint32_t>(std::stoul(first, nullptr, 16));
      line.code = second.size() == 2 && IsHex(second);
    }
    // The line number is taken only after a ";\t" comment, from the first ".c:" found past it.
    // atoi stops at the next ':', so ";\tcalls.c:24: ..." yields 24.
    const auto comment = raw.find(";\t");
    const auto source = raw.find(".c:", comment == std::string::npos ? raw.size() : comment);
    if (comment != std::string::npos && source != std::string::npos)
      line.sourceLine = std::atoi(raw.c_str() + source + 3);
    // Only the last whitespace-separated token is kept, so a label row ends in "label:". A row
    // with no whitespace is kept whole.
    const auto label = raw.find_last_of(" \t");
    line.text = label == std::string::npos ? raw : raw.substr(label + 1);
    listing.push_back(line);
  }
  return listing;
}

// Returns the first located row whose last token is the label followed by ":" or "::", the latter
// being how a global label is written. Returns nullopt when no row matches.
std::optional<uint32_t> LabelAddress(const std::vector<ListingLine>& listing,
                                     const std::string& label) {
  for (const auto& line : listing) {
    if (line.located && (line.text == label + ":" || line.text == label + "::"))
      return line.address;
  }
  return std::nullopt;
}

// A local's label: "_<function>_<name>_65536_<block>"; the block is left out.
std::optional<uint32_t> LocalLabelAddress(const std::vector<ListingLine>& listing,
                                          const std::string& prefix) {
  // Matches by prefix because the block number at the end of the label varies. The first located
  // row that starts with the prefix and ends in ':' wins.
  for (const auto& line : listing) {
    if (line.located && line.text.rfind(prefix, 0) == 0 && line.text.back() == ':')
      return line.address;
  }
  return std::nullopt;
}

// Parses Intel HEX into a 64 KiB image prefilled with 0xFF, so any byte no record covers reads as
// 0xFF. Only data records (type "00") are applied; other record types and lines shorter than 11
// characters are skipped. Bytes that would land past 0xFFFF are dropped.
std::vector<uint8_t> HexRecords(const std::string& text) {
  std::vector<uint8_t> image(0x10000, 0xFF);
  for (const auto& line : testsupport::SplitLines(text)) {
    if (line.size() < 11 || line[0] != ':' || line.substr(7, 2) != "00")
      continue;
    const auto count = std::stoul(line.substr(1, 2), nullptr, 16);
    const auto address = std::stoul(line.substr(3, 4), nullptr, 16);
    for (size_t i = 0; i < count && address + i < image.size(); ++i)
      image[address + i] = static_cast<uint8_t>(std::stoul(line.substr(9 + 2 * i, 2), nullptr, 16));
  }
  return image;
}

std::vector<uint8_t> ReadImage(const fs::path& path) {
  return HexRecords(ReadText(path));
}

// The file name can differ from the directory, as with "bit-field demo" under "renamed". A failed
// load records a non-fatal failure with the loader's error and still returns the result.
LoadResult Load(const char* dir, const char* name) {
  auto result = LoadCdbFile(kPrograms / dir / (std::string(name) + ".cdb"));
  EXPECT_TRUE(result.ok) << result.error;
  return result;
}

// Linear search over every symbol for a local with this function and name. Returns the first
// match, or nullptr when there is none.
const Symbol* LocalNamed(const DebugInfo& info, const char* function, const char* name) {
  for (const auto& s : info.Symbols()) {
    if (s.scope == SymbolScope::Local && s.function == function && s.name == name)
      return &s;
  }
  return nullptr;
}

std::vector<std::string> VisibleNames(const DebugInfo& info, uint32_t pc) {
  std::vector<std::string> names;
  for (const auto* s : info.VisibleLocals(pc))
    names.push_back(s->name);
  // Sorting keeps the comparisons independent of the order VisibleLocals returns.
  std::sort(names.begin(), names.end());
  return names;
}

// Returns the first address the line table gives for file:line. When there is none it records a
// failure and returns 0, so later expectations fail instead of dereferencing nothing.
uint32_t LineAddress(const DebugInfo& info, const char* file, int line) {
  const auto addresses = info.Lines().AddressesOf(file, line);
  EXPECT_FALSE(addresses.empty()) << file << ":" << line;
  return addresses.empty() ? 0 : addresses.front();
}

} // namespace

// Every function where the map puts it, ending on its RET or RETI.
TEST(CdbProgram, FunctionsMatchMapAndImage) {
  // For both programs, each function's start must equal the map's "_"+name. Lookups by start, by
  // end and by name must all return the same record.
  for (const char* program : {"calls", "types"}) {
    const auto result = Load(program, program);
    const auto& info = result.info;
    const auto map = MapSymbols(kPrograms / program / (std::string(program) + ".map"));
    const auto image = ReadImage(kPrograms / program / (std::string(program) + ".ihx"));
    ASSERT_FALSE(info.Functions().empty());
    for (const auto& f : info.Functions()) {
      ASSERT_TRUE(f.start && f.end) << f.name;
      ASSERT_EQ(map.count("_" + f.name), 1u) << f.name;
      EXPECT_EQ(*f.start, map.at("_" + f.name)) << f.name;
      // The byte at the end address is the last instruction's opcode: 0x22 is the 8051 RET, and
      // 0x32 is RETI, expected for interrupt functions.
      EXPECT_EQ(image[*f.end], f.isInterrupt ? 0x32 : 0x22) << f.name;
      EXPECT_EQ(info.FunctionAt(*f.start), &f);
      EXPECT_EQ(info.FunctionAt(*f.end), &f);
      EXPECT_EQ(info.FunctionNamed(f.name), &f);
    }
  }
  const auto result = Load("calls", "calls");
  const auto* isr = result.info.FunctionNamed("timer0_isr");
  ASSERT_NE(isr, nullptr);
  EXPECT_TRUE(isr->isInterrupt);
  EXPECT_EQ(isr->interruptNumber, 1);
  const auto* countdown = result.info.FunctionNamed("countdown");
  ASSERT_NE(countdown, nullptr);
  EXPECT_EQ(countdown->stackSize, 2);
}

// The line table agrees with the source comments of the listing: each
// instruction belongs to the last C line named before it, and each named
// line starts where its next instruction is. One exception, in the .cdb
// itself: a closing brace's record sits on the RET, so the epilogue before
// it (restoring SP and _bp) counts to the line before.
TEST(CdbProgram, LinesMatchTheListing) {
  // recorded is the file name as the .cdb's line records give it. For "renamed" it differs from
  // the program name, and Files() must report it.
  struct Program {
    const char* dir;
    const char* name;
    const char* recorded;
  } programs[] = {{"calls", "calls", "calls.c"},
                  {"types", "types", "types.c"},
                  {"renamed", "bit-field demo", "bit_field_demo.c"}};
  for (const auto& program : programs) {
    const auto result = Load(program.dir, program.name);
    const auto& info = result.info;
    EXPECT_EQ(info.Lines().Files(), std::vector<std::string>{program.recorded});
    const auto listing =
        ReadListing(kPrograms / program.dir / (std::string(program.name) + ".rst"));
    // current is the last C line named by a listing comment. named holds every line named since
    // the previous checked instruction, so each can be verified to start at the next one.
    int current = 0;
    std::vector<int> named; // lines named since the last instruction
    int instructions = 0;
    for (const auto& line : listing) {
      if (line.sourceLine != 0) {
        current = line.sourceLine;
        named.push_back(current);
      }
      // Only code rows inside a known function are checked; data rows and code outside any
      // function are skipped.
      const auto* function = line.code ? info.FunctionAt(line.address) : nullptr;
      if (function == nullptr)
        continue;
      ++instructions;
      // This is the closing-brace exception. When current is the closing brace's line but this is
      // not the RET itself, the instruction is epilogue code. It is skipped before named is
      // cleared, so lines named before the epilogue are then checked against the RET's address.
      const auto* closing = info.LineAt(*function->end);
      if (closing != nullptr && current == closing->line && line.address != *function->end)
        continue;
      const auto* record = info.LineAt(line.address);
      ASSERT_NE(record, nullptr) << program.name << std::hex << " 0x" << line.address;
      EXPECT_EQ(record->line, current) << program.name << std::hex << " 0x" << line.address;
      // Each line named since the previous instruction must list this address among its start
      // addresses.
      for (int n : named) {
        const auto starts = info.Lines().AddressesOf(program.recorded, n);
        EXPECT_NE(std::find(starts.begin(), starts.end(), line.address), starts.end())
            << program.name << ":" << n << std::hex << " 0x" << line.address;
      }
      named.clear();
    }
    // More than 20 checked instructions per program keeps the loop from passing with nothing
    // matched.
    EXPECT_GT(instructions, 20) << program.name;
  }
}

TEST(CdbProgram, VariablesWhereTheLinkerPutThem) {
  const auto result = Load("calls", "calls");
  const auto& info = result.info;
  const auto map = MapSymbols(kPrograms / "calls" / "calls.map");
  const auto listing = ReadListing(kPrograms / "calls" / "calls.rst");
  struct Case {
    const char* name;
    SymbolScope scope;
    AddressSpace space;
    const char* label;
  } cases[] = {
      {"ticks", SymbolScope::Global, AddressSpace::Data, "_ticks"},
      {"history", SymbolScope::Global, AddressSpace::Xdata, "_history"},
      {"total", SymbolScope::Global, AddressSpace::Xdata, "_total"},
      {"depth_seen", SymbolScope::File, AddressSpace::Data, "_depth_seen"},
  };
  for (const auto& c : cases) {
    // File statics are looked up under the module "calls".
    const auto* s = c.scope == SymbolScope::Global ? info.GlobalNamed(c.name)
                                                   : info.FileStaticNamed("calls", c.name);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->space, c.space) << c.name;
    const auto expected = LabelAddress(listing, c.label);
    ASSERT_TRUE(expected.has_value()) << c.label;
    EXPECT_EQ(s->address, expected) << c.name;
    // A static variable's location must be memory at its label's address even when asked at code
    // address 0.
    const auto location = info.LocationAt(*s, {0, true});
    EXPECT_EQ(location.kind, Location::Kind::Memory);
    EXPECT_EQ(location.address, *expected);
  }
  EXPECT_EQ(TypeName(info.GlobalNamed("history")->type), "unsigned int [4]");
  EXPECT_EQ(info.GlobalNamed("total")->type.base.kind, BaseKind::Long);
  // add's second parameter lies in an overlaid segment: SDCC writes no S:
  // record for it, the listing gives its space and size.
  const auto* b = LocalNamed(info, "add", "b");
  ASSERT_NE(b, nullptr);
  EXPECT_FALSE(b->hasType);
  EXPECT_EQ(b->space, AddressSpace::Data);
  EXPECT_EQ(b->listedSize, 1u);
  EXPECT_EQ(b->address, map.at("_add_PARM_2"));
  // main's loop counter in DATA.
  const auto* i = LocalNamed(info, "main", "i");
  ASSERT_NE(i, nullptr);
  // Matched by prefix, since the block number at the end of the local's label is left out.
  EXPECT_EQ(i->address, LocalLabelAddress(listing, "_main_i_65536_"));
}

TEST(CdbProgram, ScopesAndLocationsInTheCallChain) {
  const auto result = Load("calls", "calls");
  const auto& info = result.info;
  // main: the loop body's variable, then a sibling block's.
  EXPECT_EQ(VisibleNames(info, LineAddress(info, "calls.c", 51)),
            (std::vector<std::string>{"i", "value"}));
  EXPECT_EQ(VisibleNames(info, LineAddress(info, "calls.c", 56)),
            (std::vector<std::string>{"i", "spare"}));
  EXPECT_EQ(VisibleNames(info, LineAddress(info, "calls.c", 60)), std::vector<std::string>{"i"});
  const auto* spare = LocalNamed(info, "main", "spare");
  ASSERT_NE(spare, nullptr);
  EXPECT_EQ(info.LocationAt(*spare, {LineAddress(info, "calls.c", 56), true}).reason,
            "optimized out");

  // factorial: n arrives in DPL and is moved to r7 by the first line's code.
  const auto* factorial = info.FunctionNamed("factorial");
  ASSERT_NE(factorial, nullptr);
  EXPECT_EQ(VisibleNames(info, *factorial->start), (std::vector<std::string>{"below", "n"}));
  const auto* n = LocalNamed(info, "factorial", "n");
  ASSERT_NE(n, nullptr);
  // At the function's first address n is reported not available, consistent with the comment above
  // that the move into r7 comes later.
  EXPECT_EQ(info.LocationAt(*n, {*factorial->start, true}).kind, Location::Kind::NotAvailable);
  const uint32_t recursion = LineAddress(info, "calls.c", 24);
  const auto inBody = info.LocationAt(*n, {recursion, true});
  EXPECT_EQ(inBody.kind, Location::Kind::Registers);
  EXPECT_EQ(inBody.registers, std::vector<std::string>{"r7"});
  // The same address with the second field false gives no register location; only the true case
  // reports r7.
  EXPECT_EQ(info.LocationAt(*n, {recursion, false}).kind, Location::Kind::NotAvailable);
  EXPECT_EQ(info.LocationAt(*n, {LineAddress(info, "calls.c", 40), true}).reason,
            "not in scope here");

  // countdown keeps its locals on the stack, relative to _bp.
  const auto* countdown = info.FunctionNamed("countdown");
  ASSERT_NE(countdown, nullptr);
  const uint32_t body = LineAddress(info, "calls.c", 32);
  EXPECT_EQ(info.BodyStart(*countdown), body);
  EXPECT_EQ(VisibleNames(info, body), (std::vector<std::string>{"kept", "n", "step"}));
  const auto kept = info.LocationAt(*LocalNamed(info, "countdown", "kept"), {body, false});
  EXPECT_EQ(kept.kind, Location::Kind::Stack);
  // Stack offsets are relative to _bp: kept sits at +1 and step at -3.
  EXPECT_EQ(kept.stackOffset, 1);
  const auto step = info.LocationAt(*LocalNamed(info, "countdown", "step"), {body, true});
  EXPECT_EQ(step.kind, Location::Kind::Stack);
  EXPECT_EQ(step.stackOffset, -3);
  // At the function's first address, before BodyStart, kept has no location yet.
  EXPECT_EQ(info.LocationAt(*LocalNamed(info, "countdown", "kept"), {*countdown->start, true}).kind,
            Location::Kind::NotAvailable);

  // Names for code addresses and breakpoints by line and by function.
  const auto* add = info.FunctionNamed("add");
  ASSERT_NE(add, nullptr);
  const uint32_t sum = LineAddress(info, "calls.c", 16);
  EXPECT_EQ(info.DescribeCode(sum), "add+" + std::to_string(sum - *add->start) + ", calls.c:16");
  EXPECT_EQ(info.BodyStart(*add), sum);
  const auto declaration = info.Lines().Resolve(info.Lines().FileForPath("/elsewhere/calls.c"), 15);
  ASSERT_TRUE(declaration.has_value());
  EXPECT_EQ(declaration->line, 16);
  // The for loop's line has two ranges: the start and the increment.
  EXPECT_EQ(info.Lines().AddressesOf("calls.c", 50).size(), 2u);
}

TEST(CdbProgram, LargeModelLeavesLocalsWithoutAddress) {
  const auto result = Load("large", "calls");
  const auto& info = result.info;
  const auto map = MapSymbols(kPrograms / "large" / "calls.map");
  const auto* add = info.FunctionNamed("add");
  ASSERT_NE(add, nullptr);
  const uint32_t body = *info.BodyStart(*add);
  const auto* a = LocalNamed(info, "add", "a");
  ASSERT_NE(a, nullptr);
  // Asserting the map row first keeps map.at from throwing below.
  ASSERT_EQ(map.count("Lcalls.add$a$1_0$3"), 1u);
  const auto at = info.LocationAt(*a, {body, true});
  EXPECT_EQ(at.kind, Location::Kind::Memory);
  EXPECT_EQ(at.space, AddressSpace::Xdata);
  EXPECT_EQ(at.address, map.at("Lcalls.add$a$1_0$3"));
  const auto* sum = LocalNamed(info, "add", "sum");
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->space, AddressSpace::Xdata);
  // sum has a space but no address, so LocationAt returns a reason instead of a place.
  EXPECT_FALSE(sum->address.has_value());
  EXPECT_EQ(info.LocationAt(*sum, {body, true}).reason, "not available: no address recorded");
}

TEST(CdbProgram, TypesBitsAndValues) {
  for (const auto& [dir, name] :
       {std::pair{"types", "types"}, std::pair{"renamed", "bit-field demo"}}) {
    const auto result = Load(dir, name);
    const auto& info = result.info;
    // Both programs must load without any notes.
    EXPECT_TRUE(result.notes.empty());
    const auto listing = ReadListing(kPrograms / dir / (std::string(name) + ".rst"));
    // __bit variables: no L: record, their address from the listing.
    for (const auto& [bit, label] : {std::pair{"ready", "_ready"}, std::pair{"done", "_done"}}) {
      const auto* s = info.GlobalNamed(bit);
      ASSERT_NE(s, nullptr) << bit;
      EXPECT_EQ(s->space, AddressSpace::Bit);
      EXPECT_EQ(s->address, LabelAddress(listing, label)) << bit;
    }
    const auto* flag = LocalNamed(info, "main", "local_flag");
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->address, LocalLabelAddress(listing, "_main_local_flag_65536_"));
  }

  const auto result = Load("types", "types");
  const auto& info = result.info;
  const auto* point = info.StructNamed("point");
  ASSERT_NE(point, nullptr);
  EXPECT_FALSE(point->isUnion);
  // With size 7 and z at offset 3, z fills the last four bytes.
  EXPECT_EQ(point->size, 7u);
  ASSERT_EQ(point->members.size(), 3u);
  EXPECT_EQ(point->members[2].name, "z");
  EXPECT_EQ(point->members[2].offset, 3u);
  const auto* word = info.StructNamed("word");
  ASSERT_NE(word, nullptr);
  EXPECT_TRUE(word->isUnion);

  struct Case {
    const char* name;
    AddressSpace space;
    const char* type;
  } cases[] = {
      {"origin", AddressSpace::Data, "struct point"},
      {"far_point", AddressSpace::Xdata, "struct point"},
      {"ratio", AddressSpace::Data, "float"},
      {"samples", AddressSpace::Xdata, "float [3]"},
      {"offsets", AddressSpace::Data, "signed char [5]"},
      {"generic_ptr", AddressSpace::Data, "unsigned char *"},
      {"xdata_ptr", AddressSpace::Data, "unsigned char __xdata *"},
      {"idata_ptr", AddressSpace::Data, "unsigned char __idata *"},
      {"data_ptr", AddressSpace::Data, "unsigned char __data *"},
      {"pdata_ptr", AddressSpace::Data, "unsigned char __pdata *"},
      {"code_ptr", AddressSpace::Data, "unsigned char __code *"},
      {"table", AddressSpace::CodeStatic, "unsigned char [4]"},
      {"inner", AddressSpace::Idata, "unsigned char"},
      {"paged", AddressSpace::Pdata, "unsigned char"},
      {"counter", AddressSpace::Data, "unsigned long"},
  };
  for (const auto& c : cases) {
    const auto* s = info.GlobalNamed(c.name);
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_EQ(s->space, c.space) << c.name;
    EXPECT_EQ(TypeName(s->type), c.type) << c.name;
    EXPECT_TRUE(s->address.has_value()) << c.name;
  }
  // The constant table, formatted from the program image.
  const auto image = ReadImage(kPrograms / "types" / "types.ihx");
  const auto* table = info.GlobalNamed("table");
  // The table's bytes are cut from the code image at its address, with the length taken from the
  // type's size.
  const auto at = image.begin() + static_cast<std::ptrdiff_t>(*table->address);
  const std::vector<uint8_t> bytes(at, at + table->type.size);
  EXPECT_EQ(FormatValue(table->type, bytes, {&info, "types"}), "{1, 2, 3, 4}");
  // Given the context, SizeOf resolves the struct's size from its type record.
  EXPECT_EQ(SizeOf(info.GlobalNamed("origin")->type, {&info, "types"}), 7u);
  // scale's float parameter and result share r4..r7; int k is in DATA.
  const auto* scale = info.FunctionNamed("scale");
  ASSERT_NE(scale, nullptr);
  const uint32_t body = LineAddress(info, "types.c", 36);
  EXPECT_EQ(VisibleNames(info, body), (std::vector<std::string>{"k", "result", "v"}));
  const auto v = info.LocationAt(*LocalNamed(info, "scale", "v"), {body, true});
  EXPECT_EQ(v.kind, Location::Kind::NotAvailable);
  // v has no location at the body, and the reason names result.
  EXPECT_NE(v.reason.find("result"), std::string::npos);
  EXPECT_EQ(info.LocationAt(*LocalNamed(info, "scale", "k"), {body, true}).kind,
            Location::Kind::Memory);
}

// The values types.c leaves, read where the library places them in the
// memories s51 dumped when the program reached finished().
TEST(CdbProgram, ValuesTheProgramLeft) {
#ifndef DEBUGINFO_HAVE_S51
  GTEST_SKIP() << "s51 is not installed";
#else
  const auto result = Load("types", "types");
  const auto& info = result.info;
  const auto dump = ReadText(kPrograms / "types" / "types.s51");
  // The dump holds two hex sections separated by the end-of-file record ":00000001FF", which is 11
  // characters long. The first section is internal RAM and the second is external RAM.
  const auto split = dump.find(":00000001FF");
  ASSERT_NE(split, std::string::npos) << dump;
  const auto iram = HexRecords(dump.substr(0, split));
  const auto xram = HexRecords(dump.substr(split + 11));
  const auto code = ReadImage(kPrograms / "types" / "types.ihx");

  auto hex4 = [](uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return std::string(text);
  };
  auto address = [&](const char* name) { return *info.GlobalNamed(name)->address; };
  struct Case {
    const char* name;
    std::string shown;
  } cases[] = {
      {"origin", "{x = -2, y = 200, z = 123456}"},
      {"w", "{whole = 4660, bytes = {52 '4', 18}}"},
      {"ratio", "4.5"},
      {"samples", "{4.5, 0, 0}"},
      {"offsets", "{0, 0, -7, 0, 0}"},
      {"far_point", "{x = 4660, y = 18, z = -100000}"},
      {"counter", "3735928559"},
      {"paged", "4"},
      {"inner", "0"},
      {"table", "{1, 2, 3, 4}"},
      {"generic_ptr", "x:0x" + hex4(address("far_point"))},
      {"xdata_ptr", "x:0x" + hex4(address("far_point"))},
      {"idata_ptr", "i:0x" + hex4(address("inner"))},
      {"data_ptr", "d:0x" + hex4(address("offsets") + 1)},
      {"pdata_ptr", "p:0x" + hex4(address("paged"))},
      {"code_ptr", "c:0x" + hex4(address("table"))},
      {"ready", "1"},
      {"done", "1"}, // P1.0 after reset
  };
  const FormatContext context{&info, "types"};
  for (const auto& c : cases) {
    const auto* s = info.GlobalNamed(c.name);
    ASSERT_NE(s, nullptr) << c.name;
    const auto location = info.LocationAt(*s, {0, true});
    ASSERT_EQ(location.kind, Location::Kind::Memory) << c.name;
    const uint32_t size = SizeOf(s->type, context);
    std::vector<uint8_t> bytes;
    // Each space reads from one memory: Data and Idata from iram, Xdata and Pdata from xram, and
    // CodeStatic from the program image.
    switch (location.space) {
    case AddressSpace::Data:
    case AddressSpace::Idata:
      bytes.assign(iram.begin() + location.address, iram.begin() + location.address + size);
      break;
    case AddressSpace::Xdata:
    case AddressSpace::Pdata: // page 0: XDATA starts at 0
      bytes.assign(xram.begin() + location.address, xram.begin() + location.address + size);
      break;
    case AddressSpace::CodeStatic:
      bytes.assign(code.begin() + location.address, code.begin() + location.address + size);
      break;
    case AddressSpace::Bit:
      // Bit address n is bit n%8 of byte 0x20 + n/8 in the bit-addressable area. For example, bit
      // 10 is bit 2 of byte 0x21.
      bytes.push_back((iram[0x20 + location.address / 8] >> (location.address % 8)) & 1);
      break;
    default:
      // Any other space fails the case rather than reading from a guessed memory.
      FAIL() << c.name << " in " << SpaceName(location.space);
    }
    EXPECT_EQ(FormatValue(s->type, bytes, context), c.shown) << c.name;
  }
#endif
}
