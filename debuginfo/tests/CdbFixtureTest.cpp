// The reader's rules on small hand-written .cdb texts: the traps that real
// compiler output shows only by chance, and every kind of bad record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "debuginfo/DebugInfo.h"
#include "debuginfo/Listing.h"
#include "debuginfo/SourceNames.h"

using namespace debuginfo;

namespace {

// Lines 3..18 of my-demo.c: loop() with a nested block and a sibling block,
// a static helper(), an interrupt without addresses.
const char* const kDemo = R"(M:my_demo
F:G$loop$0_0$0({2}DF,SV:S),C,0,0,0,0,0
F:Fmy_demo$helper$0_0$0({2}DF,SC:U),C,0,0,0,0,0
F:G$isr$0_0$0({2}DF,SV:S),C,0,0,1,1,2
S:Lmy_demo.loop$a$1_0$1({1}SC:U),R,0,0,[r7]
S:Lmy_demo.loop$b$1_0$2({1}SC:U),R,0,0,[r7]
S:Lmy_demo.loop$c$1_0$2({2}SI:U),R,0,0,[r5,r6]
S:Lmy_demo.loop$gone$1_0$2({1}SC:U),R,0,0,[]
S:Lmy_demo.loop$s$1_0$2({2}SI:S),B,1,-4
S:Lmy_demo.loop$far$1_0$2({1}SC:U),F,0,0
S:Lmy_demo.loop$sloc0$0_1$0({4}SL:S),E,0,0
S:Lmy_demo.loop$inner$2_0$3({2}SI:S),E,0,0
S:Lmy_demo.loop$sibling$2_0$4({1}SC:U),E,0,0
S:Lmy_demo.loop$a$2_0$4({1}SC:S),E,0,0
S:G$flag$0_0$0({1}SB0$1:U),H,0,0
S:Fmy_demo$count$0_0$0({2}SI:U),E,0,0
S:G$count$0_0$0({2}SI:S),F,0,0
S:G$count$0_0$0({2}SI:S),F,0,0
S:Lmy_demo.helper$count$1_0$5({1}SC:U),E,0,0
S:G$loop$0_0$0({2}DF,SV:S),C,0,0
X:a record kind from a later compiler
this line is no record
T:Fmy_demo$pair[({0}S:S$lo$0_0$0({1}SC:U),Z,0,0)({1}S:S$hi$0_0$0({1}SC:U),Z,0,0)]
T:Fmy_demo$word[({0}S:S$whole$0_0$0({2}SI:U),Z,0,0)({0}S:S$bytes$0_0$0({2}DA2d,SC:U),Z,0,0)]
T:Fmy_demo$bits[({0}S:S$x$0_0$0({1}SB0$3:U),Z,0,0)({0}S:S$y$0_0$0({1}SB3$5:U),Z,0,0)]
L:G$loop$0$0:100
L:XG$loop$0$0:130
L:Fmy_demo$helper$0$0:140
L:XFmy_demo$helper$0$0:150
L:Fmy_demo$count$0_0$0:30
L:G$count$0_0$0:10
L:Lmy_demo.helper$count$1_0$5:32
L:Lmy_demo.loop$inner$2_0$3:20
L:Lmy_demo.loop$sibling$2_0$4:21
L:Lmy_demo.loop$a$2_0$4:22
L:Lmy_demo.loop$sloc0$0_1$0:8
L:Lmy_demo.helper$p$1_0$5:33
L:C$my_demo.c$3$0_0$1:100
L:C$my_demo.c$5$1_0$2:100
L:C$my_demo.c$6$1_0$2:104
L:C$my_demo.c$7$1_0$2:108
L:C$my_demo.c$8$2_0$3:10A
L:C$my_demo.c$9$2_0$3:10C
L:C$my_demo.c$11$2_0$4:110
L:C$my_demo.c$7$1_0$2:120
L:C$my_demo.c$7$1_0$2:122
L:C$my_demo.c$13$1_0$2:130
L:C$my_demo.c$16$1_0$5:140
L:C$my_demo.c$17$1_0$5:145
L:C$my_demo.c$18$1_0$5:150
L:A$my_demo$100:100
)";

// Two "name==." symbols, each followed by a line carrying a relocated address: the parameter in
// the OVR DATA area at 0x33 with a ".ds 2", and the bit in BSEG at bit address 5 with a ".ds 1".
const char* const kListing =
    R"(                                    397 	.area OSEG    (OVR,DATA)
                           000000   398 Lmy_demo.helper$p$1_0$5==.
      000033                        399 _helper_PARM_2:
      000033                        400 	.ds 2
                                    409 	.area BSEG    (BIT)
                           000000   410 G$flag$0_0$0==.
      000005                        411 _flag::
      000005                        412 	.ds 1
)";

// EXPECT_TRUE only records a failure, so the parsed info is still returned and the calling test
// goes on to report its own mismatches.
DebugInfo Demo(const std::vector<ListedSymbol>& listings = {}) {
  auto result = ParseCdb(kDemo, "demo.cdb", listings);
  EXPECT_TRUE(result.ok) << result.error;
  return std::move(result.info);
}

// Matching on the block as well as the name is needed because `a` is declared twice in loop():
// once in block 1 and once in block 4.
const Symbol& Local(const DebugInfo& info, const char* function, const char* name, int block) {
  for (const auto& s : info.Symbols()) {
    if (s.scope == SymbolScope::Local && s.function == function && s.name == name &&
        s.block == block)
      return s;
  }
  // A miss is a non-fatal failure. The static default Symbol gives the caller a reference that
  // stays valid after this function returns.
  ADD_FAILURE() << "no local " << function << "." << name;
  static const Symbol none;
  return none;
}

// Each entry is "name/block", sorted so that the comparison does not depend on the order
// VisibleLocals returns.
std::vector<std::string> Names(const std::vector<const Symbol*>& symbols) {
  std::vector<std::string> names;
  for (const auto* s : symbols)
    names.push_back(s->name + "/" + std::to_string(s->block));
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace

TEST(CdbFixture, RecordsAreReadAndUnknownKindsSkipped) {
  const auto result = ParseCdb(kDemo, "demo.cdb");
  ASSERT_TRUE(result.ok) << result.error;
  // Two lines of kDemo have no record kind this reader knows: the "X:" record and the plain text
  // line. Both are counted and passed over, not treated as errors.
  EXPECT_EQ(result.skippedRecords, 2);
  const auto& info = result.info;
  EXPECT_EQ(info.Modules(), std::vector<std::string>{"my_demo"});
  // The three functions are loop, helper and isr. The isr F: record ends in 1,1,2, which the
  // checks below read as interrupt, number 1, bank 2.
  ASSERT_EQ(info.Functions().size(), 3u);
  const auto* loop = info.FunctionNamed("loop");
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->module, "my_demo");
  EXPECT_EQ(loop->start, 0x100u);
  EXPECT_EQ(loop->end, 0x130u);
  const auto* isr = info.FunctionNamed("isr");
  ASSERT_NE(isr, nullptr);
  EXPECT_TRUE(isr->isInterrupt);
  EXPECT_EQ(isr->interruptNumber, 1);
  EXPECT_EQ(isr->registerBank, 2);
  // isr has no L: records, so its start stays empty.
  EXPECT_FALSE(isr->start.has_value());
  // The duplicate S: record of a global and the function's own S: record
  // add no symbols.
  int counts = 0;
  for (const auto& s : info.Symbols()) {
    counts += s.name == "count" && s.scope == SymbolScope::Global;
    EXPECT_NE(s.name, "loop");
  }
  EXPECT_EQ(counts, 1);
  ASSERT_EQ(info.AsmLines().size(), 1u);
  EXPECT_EQ(info.AsmLines()[0].line, 100);
}

TEST(CdbFixture, FunctionsByAddressAndName) {
  const auto info = Demo();
  struct Case {
    uint32_t address;
    const char* function; // nullptr: none
  } cases[] = {{0xFF, nullptr},  {0x100, "loop"},   {0x12F, "loop"},   {0x130, "loop"},
               {0x131, nullptr}, {0x140, "helper"}, {0x150, "helper"}, {0x151, nullptr}};
  for (const auto& c : cases) {
    const auto* f = info.FunctionAt(c.address);
    if (c.function == nullptr)
      EXPECT_EQ(f, nullptr) << std::hex << c.address;
    else
      EXPECT_TRUE(f != nullptr && f->name == c.function) << std::hex << c.address;
  }
  const auto* helper = info.FunctionNamed("helper");
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->scope, SymbolScope::File);
  EXPECT_EQ(info.FunctionNamed("helper", "other_module"), nullptr);
  EXPECT_EQ(info.FunctionNamed("nothing"), nullptr);
  // The body starts at the first line after the head's; the two may share
  // an address.
  EXPECT_EQ(info.BodyStart(*helper), 0x145u);
  EXPECT_EQ(info.BodyStart(*info.FunctionNamed("loop")), 0x100u);
  EXPECT_EQ(info.BodyStart(*info.FunctionNamed("isr")), std::nullopt);
  EXPECT_EQ(info.DescribeCode(0x100), "loop, my_demo.c:5");
  EXPECT_EQ(info.DescribeCode(0x106), "loop+6, my_demo.c:6");
  EXPECT_EQ(info.DescribeCode(0x123), "loop+35, my_demo.c:7");
  EXPECT_EQ(info.DescribeCode(0x131), "");
}

TEST(CdbFixture, LineTableBothWays) {
  const auto info = Demo();
  const auto& lines = info.Lines();
  // Address to line: the last record at that address.
  struct {
    uint32_t address;
    int line;
  } at[] = {{0x100, 5}, {0x103, 5}, {0x104, 6}, {0x10B, 8}, {0x11F, 11}, {0x123, 7}, {0x146, 17}};
  for (const auto& c : at) {
    const auto* r = info.LineAt(c.address);
    ASSERT_NE(r, nullptr) << std::hex << c.address;
    EXPECT_EQ(r->line, c.line) << std::hex << c.address;
  }
  // 0x131 is past loop's end and before helper, so no function bounds the lookup and no line is
  // returned.
  EXPECT_EQ(info.LineAt(0x131), nullptr);
  EXPECT_TRUE(lines.IsLineStart(0x10A));
  EXPECT_FALSE(lines.IsLineStart(0x10B));
  // Line to addresses: each range's lowest address; a shared address
  // belongs to every line recorded at it.
  EXPECT_EQ(lines.AddressesOf("my_demo.c", 7), (std::vector<uint32_t>{0x108, 0x120}));
  EXPECT_EQ(lines.AddressesOf("my_demo.c", 3), std::vector<uint32_t>{0x100});
  EXPECT_EQ(lines.AddressesOf("my_demo.c", 5), std::vector<uint32_t>{0x100});
  EXPECT_TRUE(lines.AddressesOf("my_demo.c", 4).empty());
  EXPECT_TRUE(lines.AddressesOf("other.c", 7).empty());
  // A line without code moves to the next line with code.
  struct {
    int asked;
    int resolved; // 0: none
  } moves[] = {{1, 3}, {4, 5}, {7, 7}, {10, 11}, {14, 16}, {18, 18}, {19, 0}};
  for (const auto& m : moves) {
    const auto r = lines.Resolve("my_demo.c", m.asked);
    if (m.resolved == 0) {
      EXPECT_FALSE(r.has_value()) << m.asked;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << m.asked;
    EXPECT_EQ(r->line, m.resolved);
    // A resolved line must report the same starts that AddressesOf gives for it.
    EXPECT_EQ(r->addresses, lines.AddressesOf("my_demo.c", m.resolved));
  }
}

TEST(CdbFixture, SourcePathsMapToRecordedNames) {
  const auto info = Demo();
  struct {
    const char* path;
    const char* recorded;
  } cases[] = {{"/home/dev/fw/my-demo.c", "my_demo.c"},
               {"C:\\fw\\my demo.c", "my_demo.c"},
               {"my_demo.c", "my_demo.c"},
               {"/fw/MY-DEMO.C", "my_demo.c"},
               {"/fw/my-demo.h", ""},
               {"/fw/demo.c", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(info.Lines().FileForPath(c.path), c.recorded) << c.path;
  EXPECT_EQ(RecordedSourceName("/a/b-c d.c"), "b_c_d.c");

  // A random suffix keeps separate runs from sharing or clobbering the folder.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("debuginfo-src-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "my-demo.c") << "int x;\n";
  // The folder that does not exist is passed over. The file is found under its real name
  // "my-demo.c" because its recorded name is "my_demo.c".
  const auto found = FindSourceFile("my_demo.c", {dir / "missing", dir});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->filename(), "my-demo.c");
  EXPECT_FALSE(FindSourceFile("other.c", {dir}).has_value());
  std::filesystem::remove_all(dir);
}

TEST(CdbFixture, ScopesFollowBlocks) {
  const auto info = Demo();
  struct {
    uint32_t pc;
    std::vector<std::string> visible;
  } cases[] = {
      // Function scope: parameters (block 1) and body (block 2) alike.
      {0x104, {"a/1", "b/2", "c/2", "far/2", "gone/2", "s/2"}},
      // The nested block adds its own; the sibling's stay hidden.
      {0x10A, {"a/1", "b/2", "c/2", "far/2", "gone/2", "inner/3", "s/2"}},
      // The sibling block's `a` hides the parameter.
      {0x110, {"a/4", "b/2", "c/2", "far/2", "gone/2", "s/2", "sibling/4"}},
      {0x145, {"count/5", "p/5"}},
      {0x200, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Names(info.VisibleLocals(c.pc)), c.visible) << std::hex << c.pc;
  // The compiler's temporaries are locals, never shown.
  EXPECT_EQ(info.LocalsOf(*info.FunctionNamed("loop")).size(), 10u);

  // A name as C sees it: local, then the module's static, then global.
  const auto* local = info.Lookup("count", 0x145);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->scope, SymbolScope::Local);
  // In loop no local is named count, so the my_demo static is found. Its address, 0x30, comes from
  // its own L: record, not from the global's 0x10.
  const auto* fileStatic = info.Lookup("count", 0x104);
  ASSERT_NE(fileStatic, nullptr);
  EXPECT_EQ(fileStatic->scope, SymbolScope::File);
  EXPECT_EQ(fileStatic->address, 0x30u);
  // Outside every function only the global remains. Its S: record letter F maps to XDATA.
  const auto* global = info.Lookup("count", 0x200);
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->scope, SymbolScope::Global);
  EXPECT_EQ(global->space, AddressSpace::Xdata);
  // inner belongs to block 3, and 0x110 is in sibling block 4.
  EXPECT_EQ(info.Lookup("inner", 0x110), nullptr);
}

TEST(CdbFixture, LocationsSayWhenTheyCannotBeTrusted) {
  const auto info = Demo();
  using Kind = Location::Kind;
  struct Case {
    const char* name;
    int block;
    uint32_t pc;
    bool innermost;
    Kind kind;
    // std::string::find of an empty string returns 0, so the reason check only restricts the cases
    // that give a reason.
    const char* reason; // part of the reason when not available
  } cases[] = {
      {"c", 2, 0x104, true, Kind::Registers, ""},
      {"c", 2, 0x100, true, Kind::NotAvailable, "entry"},
      {"c", 2, 0x104, false, Kind::NotAvailable, "registers"},
      {"c", 2, 0x145, true, Kind::NotAvailable, "not in scope"},
      {"a", 1, 0x104, true, Kind::NotAvailable, "shares r7 with b"},
      {"b", 2, 0x104, true, Kind::NotAvailable, "shares r7 with a"},
      // Where the sibling's `a` hides the parameter, `b` has r7 to itself.
      {"b", 2, 0x110, true, Kind::Registers, ""},
      {"gone", 2, 0x104, true, Kind::NotAvailable, "optimized out"},
      {"s", 2, 0x104, false, Kind::Stack, ""},
      {"s", 2, 0x100, true, Kind::NotAvailable, "entry"},
      {"far", 2, 0x104, true, Kind::NotAvailable, "no address"},
      {"inner", 3, 0x10A, true, Kind::Memory, ""},
  };
  for (const auto& c : cases) {
    const auto location =
        info.LocationAt(Local(info, "loop", c.name, c.block), {c.pc, c.innermost});
    EXPECT_EQ(location.kind, c.kind) << c.name << " at " << std::hex << c.pc;
    EXPECT_NE(location.reason.find(c.reason), std::string::npos) << location.reason;
  }
  const auto c = info.LocationAt(Local(info, "loop", "c", 2), {0x104, true});
  EXPECT_EQ(c.registers, (std::vector<std::string>{"r5", "r6"}));
  const auto s = info.LocationAt(Local(info, "loop", "s", 2), {0x104, true});
  EXPECT_EQ(s.stackOffset, -4);
  const auto inner = info.LocationAt(Local(info, "loop", "inner", 3), {0x10A, true});
  EXPECT_EQ(inner.space, AddressSpace::Data);
  EXPECT_EQ(inner.address, 0x20u);
}

TEST(CdbFixture, ListingSuppliesBitsAndTypelessLocals) {
  // Without the listing: a bit has no address, a local known only by its
  // address record has no space.
  {
    const auto info = Demo();
    const auto* flag = info.GlobalNamed("flag");
    ASSERT_NE(flag, nullptr);
    // flag's type SB0$1 is a one-bit field in space H. The .cdb never gives it an L: record, so
    // only the listing can place it.
    EXPECT_EQ(flag->type.base.kind, BaseKind::Bitfield);
    const auto location = info.LocationAt(*flag, {0x104, true});
    EXPECT_EQ(location.kind, Location::Kind::NotAvailable);
    EXPECT_NE(location.reason.find(".rst"), std::string::npos);
    const auto& p = Local(info, "helper", "p", 5);
    // p's L: record gives 0x33, but with no S: record its space is unknown, so no location can be
    // formed.
    EXPECT_FALSE(p.hasType);
    EXPECT_EQ(info.LocationAt(p, {0x145, true}).kind, Location::Kind::NotAvailable);
  }
  const auto listed = ParseListing(kListing);
  // Exactly two listing symbols are returned, one for each "name==." line in kListing.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].name, "Lmy_demo.helper$p$1_0$5");
  EXPECT_EQ(listed[0].address, 0x33u);
  EXPECT_EQ(listed[0].space, AddressSpace::Data);
  EXPECT_EQ(listed[0].size, 2u);
  EXPECT_EQ(listed[1].name, "G$flag$0_0$0");
  EXPECT_EQ(listed[1].space, AddressSpace::Bit);
  // Passing the listing fills in both: flag becomes bit address 5 in BIT, and p takes DATA and the
  // two bytes its ".ds 2" reserves.
  const auto info = Demo(listed);
  const auto flag = info.LocationAt(*info.GlobalNamed("flag"), {0x104, true});
  EXPECT_EQ(flag.kind, Location::Kind::Memory);
  EXPECT_EQ(flag.space, AddressSpace::Bit);
  EXPECT_EQ(flag.address, 5u);
  const auto& p = Local(info, "helper", "p", 5);
  EXPECT_EQ(p.listedSize, 2u);
  const auto location = info.LocationAt(p, {0x145, true});
  EXPECT_EQ(location.kind, Location::Kind::Memory);
  EXPECT_EQ(location.space, AddressSpace::Data);
  EXPECT_EQ(location.address, 0x33u);
}

TEST(CdbFixture, StructuresAndUnions) {
  const auto info = Demo();
  const auto* pair = info.StructNamed("pair", "my_demo");
  ASSERT_NE(pair, nullptr);
  EXPECT_FALSE(pair->isUnion);
  // Member offsets come from the braces, 0 and 1. The size is the largest member end, 1 + 1 = 2.
  EXPECT_EQ(pair->size, 2u);
  ASSERT_EQ(pair->members.size(), 2u);
  EXPECT_EQ(pair->members[1].name, "hi");
  EXPECT_EQ(pair->members[1].offset, 1u);
  const auto* word = info.StructNamed("word");
  ASSERT_NE(word, nullptr);
  // whole and bytes both start at 0 and neither is a bit-field, so word is a union. The lookup
  // with no module still finds it.
  EXPECT_TRUE(word->isUnion);
  EXPECT_EQ(word->size, 2u);
  // Bit-fields sharing a byte do not make a union.
  const auto* bits = info.StructNamed("bits");
  ASSERT_NE(bits, nullptr);
  // x (bits 0..2) and y (bits 3..7) both sit at offset 0, but as bit-fields they make a plain
  // structure.
  EXPECT_FALSE(bits->isUnion);
  EXPECT_EQ(info.StructNamed("none"), nullptr);
}

TEST(CdbFixture, CrLfLinesAndAnEmptyFile) {
  std::string text;
  // Each '\n' gets a '\r' in front of it. The parsed records must be the same as for the plain
  // text.
  for (const char* c = kDemo; *c != '\0'; ++c) {
    if (*c == '\n')
      text += '\r';
    text += *c;
  }
  const auto result = ParseCdb(text, "crlf.cdb");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.info.Lines().AddressesOf("my_demo.c", 7), (std::vector<uint32_t>{0x108, 0x120}));
}

TEST(CdbFixture, FilesWithoutDebugRecords) {
  // Empty, blank, an Intel HEX file given by mistake: no record read here.
  for (const char* text : {"", "\n\r\n", ":03000000020006F5\n:00000001FF\n", "X:later\n"}) {
    const auto result = ParseCdb(text, "not.cdb");
    EXPECT_FALSE(result.ok) << text;
    EXPECT_EQ(result.error.rfind("not.cdb: no SDCC debug records", 0), 0u) << result.error;
  }
  // Compiled but not linked with --debug: read, with a note.
  const auto unlinked = ParseCdb("M:m\nS:G$x$0_0$0({1}SC:U),E,0,0\n", "unlinked.cdb");
  ASSERT_TRUE(unlinked.ok) << unlinked.error;
  ASSERT_EQ(unlinked.notes.size(), 1u);
  EXPECT_NE(unlinked.notes[0].find("not linked"), std::string::npos);
}

TEST(CdbFixture, BadRecordsNameFileAndLine) {
  const char* bad[] = {
      "M:",
      "S:G$x$0_0$0({1}SC:U)",
      "S:G$x$0_0$0({1}SC:U),Q,0,0",
      "S:G$x$0_0$0({1}SC:U),E,zero,0",
      "S:G$x$0_0$0(1}SC:U),E,0,0",
      "S:G$x$0_0$0({1}DZ,SC:U),E,0,0",
      "S:G$x$0_0$0({1}SC),E,0,0",
      "S:G$x$0_0$0({1}SB9$0:U),H,0,0",
      "S:G$x({1}SC:U),E,0,0",
      "S:Qm$x$0_0$0({1}SC:U),E,0,0",
      "S:Lnofunction$x$1_0$1({1}SC:U),E,0,0",
      "S:Lm.f$r$1_0$1({1}SC:U),R,0,0",
      "S:Lm.f$r$1_0$1({1}SC:U),R,0,0,[r7",
      "S:G$x$0_0$0({1}SC:U",
      "F:G$f$0_0$0({2}DF,SV:S),C",
      "F:S$f$0_0$0({2}DF,SV:S),C,0,0,0,0,0",
      "T:Fm$pair[({0}S:S$lo$0_0$0({1}SC:U),Z,0,0)",
      "T:Fm$pair[({x}S:S$lo$0_0$0({1}SC:U),Z,0,0)]",
      "T:Fm$pair[({0}S:S$lo$0_0$0({1}SC:U),Z,0,0]",
      "T:pair[]",
      "L:C$a.c$x$1_0$2:100",
      "L:C$a.c$0$1_0$2:100",
      "L:C$a.c$3$1_0$2:10G",
      "L:C$3$1_0$2:100",
      "L:A$m$x:100",
      "L:G$x$0_0$0",
      "L:G$x$0_0$0:123456789",
      "L:S$x$0_0$0:10",
  };
  for (const char* record : bad) {
    const std::string text = std::string("M:m\n") + record + "\nS:G$y$0_0$0({1}SC:U),E,0,0\n";
    const auto result = ParseCdb(text, "bad.cdb");
    EXPECT_FALSE(result.ok) << record;
    EXPECT_EQ(result.error.rfind("bad.cdb:2: ", 0), 0u) << record << " -> " << result.error;
  }
}

TEST(CdbFixture, AnEndBeforeTheStartIsIgnored) {
  // The end, 0x65, lies below the start, 0x100, so the end is dropped with a note. The function
  // then covers only its start address.
  const auto result = ParseCdb("M:m\nF:G$f$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
                               "L:G$f$0$0:100\nL:XG$f$0$0:65\nL:C$m.c$3$1_0$1:100\n",
                               "bad-end.cdb");
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(result.notes.size(), 1u);
  const auto* f = result.info.FunctionNamed("f");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(f->end.has_value());
  EXPECT_EQ(result.info.BodyStart(*f), 0x100u);
  EXPECT_EQ(result.info.FunctionAt(0x100), f);
  EXPECT_EQ(result.info.FunctionAt(0x101), nullptr);
}

TEST(CdbFixture, AnAddressRecordBeforeItsSymbolRecord) {
  const auto result =
      ParseCdb("M:m\nL:G$late$0_0$0:2A\nS:G$late$0_0$0({2}SI:S),E,0,0\n", "late.cdb");
  ASSERT_TRUE(result.ok) << result.error;
  const auto* late = result.info.GlobalNamed("late");
  ASSERT_NE(late, nullptr);
  EXPECT_TRUE(late->hasType);
  EXPECT_EQ(late->space, AddressSpace::Data);
  EXPECT_EQ(late->address, 0x2Au);
  EXPECT_EQ(result.info.Symbols().size(), 1u);
}

TEST(CdbFixture, FilesThatCannotBeRead) {
  const auto missing = LoadCdbFile("/no/such/folder/app.cdb");
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("app.cdb"), std::string::npos);
  // A folder cannot be read as a .cdb, so loading one fails as well.
  const auto folder = LoadCdbFile(std::filesystem::temp_directory_path());
  EXPECT_FALSE(folder.ok);
  EXPECT_FALSE(folder.error.empty());
}

TEST(CdbFixture, LoadFindsTheListingBesideTheFile) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("debuginfo-load-" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  // Binary mode keeps the text byte for byte, with no line-ending translation.
  std::ofstream(dir / "app.cdb", std::ios::binary) << kDemo;
  {
    const auto result = LoadCdbFile(dir / "app.cdb");
    ASSERT_TRUE(result.ok) << result.error;
    // With no listing beside the file, the only note names the module my_demo.
    ASSERT_EQ(result.notes.size(), 1u);
    EXPECT_NE(result.notes[0].find("my_demo"), std::string::npos);
  }
  // The listing carries the source's own name, "my-demo".
  std::ofstream(dir / "my-demo.rst", std::ios::binary) << kListing;
  // Once my-demo.rst exists, nothing is left to note, and the listing supplies flag's bit address.
  const auto result = LoadCdbFile(dir / "app.cdb");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(result.notes.empty());
  EXPECT_EQ(result.info.GlobalNamed("flag")->address, 5u);
  std::filesystem::remove_all(dir);
}
