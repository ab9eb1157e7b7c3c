// The command language's pieces: words, numbers, locations and symbols.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "AddressNames.h"
#include "Commands.h"
#include "Interpreter.h"
#include "Location.h"
#include "StagePaths.h"
#include "Symbols.h"
#include "debuginfo/DebugInfo.h"

using namespace uvhost;

// SplitWords drops blanks and a trailing carriage return, joins a quoted run with any text
// touching it into one word, keeps an empty quoted word as "", and returns nothing and sets the
// error when a quote stays open.
TEST(UvhostWords, QuotesGroupAndBlanksSeparate) {
  std::string error;
  EXPECT_EQ(SplitWords("  break main  do \"print x:counter\"\r", &error),
            (std::vector<std::string>{"break", "main", "do", "print x:counter"}));
  EXPECT_EQ(SplitWords("a\"b c\"d", &error), (std::vector<std::string>{"ab cd"}));
  EXPECT_EQ(SplitWords("\"\"", &error), (std::vector<std::string>{""}));
  EXPECT_TRUE(error.empty());
  EXPECT_TRUE(SplitWords("go \"x", &error).empty());
  EXPECT_EQ(error, "unclosed quote");
}

// Hex needs a 0x or 0X prefix with either case of digits; plain digits are decimal, and the
// largest accepted value is 0xFFFFFFFF.
TEST(UvhostNumbers, HexAndDecimalOnly) {
  EXPECT_EQ(ParseNumber("0x1F"), 0x1Fu);
  EXPECT_EQ(ParseNumber("0XfF"), 0xFFu);
  EXPECT_EQ(ParseNumber("42"), 42u);
  EXPECT_EQ(ParseNumber("4294967295"), 0xFFFFFFFFu);
  // Each refusal is a different rule: empty text, a prefix without digits, one past the 32-bit
  // limit, trailing letters, a sign, hex digits without the prefix and a non-hex digit after 0x.
  for (const char* bad : {"", "0x", "4294967296", "12a", "-1", "1f", "0x1G"})
    EXPECT_FALSE(ParseNumber(bad)) << bad;
}

// The expected tagged values carry the memory space in the top byte and the offset below it, for
// example x:counter gives 0x01 over 0x000300, while c: gives 0xFF and d: gives 0xF0.
TEST(UvhostLocations, SpacesSymbolsAndLimits) {
  SymbolTable symbols;
  // Symbols are stored with the map's leading underscore, yet the cases below look them up as main
  // and counter without it.
  symbols.Add("_main", {Space::Code, 0x84});
  symbols.Add("_counter", {Space::Xdata, 0x300});
  symbols.Add("_dv", {Space::Data, 0x08});
  struct Case {
    const char* text;
    uint32_t tagged;
  } cases[] = {
      {"c:0x100", 0xFF000100},   {"0x100", 0xFF000100},     {"main", 0xFF000084},
      {"x:counter", 0x01000300}, {"counter+1", 0x01000301}, {"i:counter", 0xF3000300 & 0},
      {"d:0x81", 0xF0000081},    {"i:0xFF", 0xF30000FF},    {"p:0x10", 0xFE000010},
      {"e:0x20", 0xF8000020},    {"dv", 0xF0000008},        {"X:0x10000", 0x01010000},
  };
  for (const Case& c : cases) {
    std::string error;
    auto location = ParseLocation(c.text, symbols, Space::Code, &error);
    // A tagged value of zero marks the one case meant to fail: i:counter names XDATA offset 0x300,
    // which is larger than IDATA allows.
    if (c.tagged == 0) { // i:counter: 0x300 does not fit IDATA
      EXPECT_FALSE(location) << c.text;
      EXPECT_EQ(error, "address out of range in 'i:counter'");
      continue;
    }
    // Location texts without a space prefix take the symbol's own space (counter+1 stays XDATA, dv
    // stays DATA) or the default Code passed in, as 0x100 shows.
    ASSERT_TRUE(location) << c.text << ": " << error;
    EXPECT_EQ(location->Tagged(), c.tagged) << c.text;
  }
  std::string error;
  // An unknown space prefix is refused with a message that lists the six prefixes the parser
  // accepts.
  EXPECT_FALSE(ParseLocation("q:0x10", symbols, Space::Code, &error));
  EXPECT_EQ(error, "unknown memory space 'q:' (c: x: d: i: p: e:)");
  EXPECT_FALSE(ParseLocation("nosuch", symbols, Space::Code, &error));
  EXPECT_EQ(error, "unknown symbol 'nosuch'");
  // d:0x100 is one past the last DATA address the cases accept (d:0x81 is fine), and main+zz fails
  // because the added offset is not a number.
  EXPECT_FALSE(ParseLocation("d:0x100", symbols, Space::Code, &error));
  EXPECT_FALSE(ParseLocation("main+zz", symbols, Space::Code, &error));
  // Offsets print with four hex digits, or six once they pass 0xFFFF, as the XDATA address 0x12345
  // shows.
  EXPECT_EQ(FormatLocation({Space::Data, 0x81}), "d:0x0081");
  EXPECT_EQ(FormatLocation({Space::Xdata, 0x12345}), "x:0x012345");
}

// Only symbols that name a byte address survive: _SP in the absolute area, _flag in the bit
// segment and l_BIT_BANK in CABS are all left out, which leaves _iv and _main.
TEST(UvhostSymbols, ReadsSdccMapAreasAndLeavesBitsOut) {
  std::string dir = testsupport::MakeTempDir("uvhost-map");
  std::string path = testsupport::Join(dir, "t.map");
  testsupport::WriteFile(path, R"(ASxxxx Linker V03.00 + NoICE + sdld,  page 1.
Hexadecimal  [32-Bits]

Area                                    Addr        Size        Decimal Bytes (Attributes)
--------------------------------        ----        ----        ------- ----- ------------
CABS                                00000000    00000000 =           0. bytes (ABS,CON,CODE)

      Value  Global                              Global Defined In Module
      -----  --------------------------------   ------------------------
C:   00000000  l_BIT_BANK                      
Area                                    Addr        Size        Decimal Bytes (Attributes)
--------------------------------        ----        ----        ------- ----- ------------
.  .ABS.                            00000000    00000000 =           0. bytes (ABS,CON)

      Value  Global                              Global Defined In Module
      -----  --------------------------------   ------------------------
     00000081  _SP                                t
Area                                    Addr        Size        Decimal Bytes (Attributes)
--------------------------------        ----        ----        ------- ----- ------------
ISEG                                0000000A    00000001 =           1. bytes (REL,CON)

      Value  Global                              Global Defined In Module
      -----  --------------------------------   ------------------------
     0000000A  _iv                                t
Area                                    Addr        Size        Decimal Bytes (Attributes)
--------------------------------        ----        ----        ------- ----- ------------
BSEG                                00000000    00000001 =           1. bytes (REL,CON)

      Value  Global                              Global Defined In Module
      -----  --------------------------------   ------------------------
     00000000  _flag                              t
Area                                    Addr        Size        Decimal Bytes (Attributes)
--------------------------------        ----        ----        ------- ----- ------------
CSEG                                00000062    00000039 =          57. bytes (REL,CON,CODE)

      Value  Global                              Global Defined In Module
      -----  --------------------------------   ------------------------
C:   00000084  _main                              t
)");
  SymbolTable symbols;
  ASSERT_TRUE(symbols.LoadMap(path));
  EXPECT_EQ(symbols.Size(), 2u);
  ASSERT_TRUE(symbols.Find("iv"));
  // A symbol in the ISEG area gets the Idata space.
  EXPECT_EQ(symbols.Find("iv")->space, Space::Idata);
  // Find accepts the name with or without its leading underscore.
  EXPECT_EQ(symbols.Find("_main")->address, 0x84u);
  EXPECT_FALSE(symbols.Find("SP"));
  EXPECT_FALSE(symbols.Find("flag"));
  EXPECT_FALSE(symbols.Find("l_BIT_BANK"));
  // NameAt answers with the underscore removed and only when both space and address match, so the
  // same address in XDATA has no name.
  EXPECT_EQ(symbols.NameAt(Space::Code, 0x84), "main");
  EXPECT_EQ(symbols.NameAt(Space::Xdata, 0x84), "");
  // A map file that cannot be read makes LoadMap return false.
  EXPECT_FALSE(symbols.LoadMap(testsupport::Join(dir, "missing.map")));
}

// sdcc --debug writes a label for each assembler and C line, function start
// and end, file static and local into the map; none of them names an address.
TEST(UvhostSymbols, LeavesTheCompilersDebugLabelsOut) {
  std::string dir = testsupport::MakeTempDir("uvhost-map-debug");
  std::string path = testsupport::Join(dir, "calls.map");
  testsupport::WriteFile(
      path,
      R"(Area                                    Addr        Size        Decimal Bytes (Attributes)
--------------------------------        ----        ----        ------- ----- ------------
DSEG                                00000000    00000010 =          16. bytes (REL,CON)

      Value  Global                              Global Defined In Module
      -----  --------------------------------   ------------------------
     00000008  _ticks                             calls
     00000009  Fcalls$depth_seen$0_0$0            calls
     0000000A  Lcalls.main$i$1_0$12               calls
Area                                    Addr        Size        Decimal Bytes (Attributes)
--------------------------------        ----        ----        ------- ----- ------------
HOME                                00000000    00000011 =          17. bytes (REL,CON,CODE)

      Value  Global                              Global Defined In Module
      -----  --------------------------------   ------------------------
C:   00000000  A$calls$401                        calls
C:   0000000E  A$calls$426                        calls
C:   0000000E  __sdcc_program_startup             calls
Area                                    Addr        Size        Decimal Bytes (Attributes)
--------------------------------        ----        ----        ------- ----- ------------
CSEG                                0000006D    0000017F =         383. bytes (REL,CON,CODE)

      Value  Global                              Global Defined In Module
      -----  --------------------------------   ------------------------
C:   0000006F  XG$timer0_isr$0$0                  calls
C:   00000070  A$calls$478                        calls
C:   00000070  C$calls.c$14$1_0$4                 calls
C:   00000070  G$add$0$0                          calls
C:   00000070  _add                               calls
C:   00000072  A$calls$481                        calls
C:   00000072  C$calls.c$16$1_0$4                 calls
)");
  SymbolTable symbols;
  ASSERT_TRUE(symbols.LoadMap(path));
  // The comment names the three symbols kept; every name holding a $ in this map is a debug label
  // and is dropped.
  EXPECT_EQ(symbols.Size(), 3u); // _ticks, __sdcc_program_startup, _add
  // Each listed address carries only debug labels in this map (0x09 and 0x0A in DSEG, the rest in
  // code), so neither space may name them.
  for (Space space : {Space::Code, Space::Data})
    for (uint32_t address : {0x00u, 0x09u, 0x0Au, 0x6Fu, 0x72u})
      EXPECT_EQ(symbols.NameAt(space, address), "") << address;
  EXPECT_EQ(symbols.NameAt(Space::Code, 0x70), "add");
  // Only one leading underscore is removed, so __sdcc_program_startup shows with a single one.
  EXPECT_EQ(symbols.NameAt(Space::Code, 0x0E), "_sdcc_program_startup");
  EXPECT_FALSE(symbols.Find("A$calls$478"));
  EXPECT_FALSE(symbols.Find("G$add$0$0"));
}

// --- The command table ---------------------------------------------------------------------

// Arguments are checked before anything reaches the driver: one case per
// refusal the parsers know, and the values the good ones carry.
TEST(UvhostCommands, ParsingRefusesBadArguments) {
  SymbolTable symbols;
  symbols.Add("_main", {Space::Code, 0x84});
  symbols.Add("_counter", {Space::Xdata, 0x300});
  // The second field is the default stop time used when a command has no "for MS"; zero here, 250
  // in the next test.
  ParseContext context{symbols, 0};
  struct Case {
    const char* line;
    const char* error;
  } cases[] = {
      {"load", "usage: load FILE[@ADDR]"},
      {"load a b", "usage: load FILE[@ADDR]"},
      {"start now", "takes no arguments"},
      {"update-flash x", "takes no arguments"},
      {"option Verify", "usage: option NAME VALUE"},
      {"go main main", "usage: go [LOC] [for MS]"},
      {"go nosuch", "unknown symbol 'nosuch'"},
      {"go for", "\"for\" needs a time in milliseconds"},
      {"go for 0", "\"for\" needs a time in milliseconds"},
      {"step x", "usage: step [N] [for MS]"},
      {"step 1 2", "usage: step [N] [for MS]"},
      {"wait", "usage: wait MS"},
      {"wait soon", "usage: wait MS"},
      {"break", "usage: break LOC [count N] [do TEXT]"},
      {"break x:counter", "breakpoints are code addresses"},
      {"break main count 0", "count needs a number from 1"},
      {"break main twice", "usage: break LOC [count N] [do TEXT]"},
      {"break main count", "usage: break LOC [count N] [do TEXT]"},
      {"enable", "usage: enable NUMBER|LOC|all"},
      {"delete 1 2", "usage: delete NUMBER|LOC|all"},
      {"disable q:1", "unknown memory space 'q:' (c: x: d: i: p: e:)"},
      {"print", "usage: print LOC [N]"},
      {"dump main", "usage: dump LOC N"},
      {"print main 0", "the byte count must be 1 to 65536"},
      {"print main 65537", "the byte count must be 1 to 65536"},
      {"write main", "usage: write LOC BYTE..."},
      {"write main 256", "not a byte: 256"},
      {"reg r0", "usage: reg NAME VALUE"},
      {"reg r8 1", "unknown register r8"},
      {"reg a 0x100", "value out of range: 0x100"},
      {"reg dptr 0x10000", "value out of range: 0x10000"},
      {"reg pc nosuch", "unknown symbol 'nosuch'"},
      {"regview r0", "usage: regview [NAME VALUE]"},
      {"regview r0 x", "not a number: x"},
      {"breaks all", "takes no arguments"},
  };
  // Every case line starts with a known command word, so words[0] always exists and FindCommand
  // must find it.
  for (const Case& c : cases) {
    std::string error;
    Words words = SplitWords(c.line, &error);
    const Command* command = FindCommand(words[0]);
    ASSERT_NE(command, nullptr) << c.line;
    Parsed parsed;
    // Parse gets the command word itself and the remaining words, so one parser can serve several
    // commands and name the one used in its usage text.
    EXPECT_FALSE(
        command->parse(words[0], Words(words.begin() + 1, words.end()), context, &parsed, &error))
        << c.line;
    EXPECT_EQ(error, c.error) << c.line;
  }
}

TEST(UvhostCommands, ParsingCarriesTheValues) {
  SymbolTable symbols;
  symbols.Add("_main", {Space::Code, 0x84});
  ParseContext context{symbols, 250};
  // Needs is seeded from the table before parsing so the test can see when a parser changes it, as
  // menu does below.
  auto parse = [&](const std::string& line) {
    std::string error;
    Words words = SplitWords(line, &error);
    Parsed parsed;
    parsed.needs = FindCommand(words[0])->needs;
    EXPECT_TRUE(FindCommand(words[0])->parse(words[0], Words(words.begin() + 1, words.end()),
                                             context, &parsed, &error))
        << line << ": " << error;
    return parsed;
  };
  Parsed go = parse("go main for 40");
  ASSERT_EQ(go.at.size(), 1u);
  EXPECT_EQ(go.at[0].Tagged(), 0xFF000084u);
  // The "for" value lands in stopAfterMs, and a go location is kept in at as a tagged Code
  // address.
  EXPECT_EQ(go.stopAfterMs, 40u);
  // Without "for", step takes the context's default of 250 ms.
  EXPECT_EQ(parse("step").stopAfterMs, 250u); // --stop-after's default
  EXPECT_EQ(parse("step 3").numbers, (std::vector<uint32_t>{3}));
  Parsed brk = parse("break c:0x10084 count 3 do print x:0");
  // An offset above 0xFFFF on c: is kept, its bank landing in the byte above the 16-bit address.
  EXPECT_EQ(brk.at[0].Tagged(), 0xFF010084u); // a banked code address
  EXPECT_EQ(brk.numbers, (std::vector<uint32_t>{3}));
  EXPECT_EQ(brk.text, "print x:0");
  // The keyword all is matched without regard to case.
  EXPECT_TRUE(parse("delete ALL").all);
  EXPECT_EQ(parse("write x:0x10 1 0xFF").bytes, (std::vector<uint8_t>{1, 0xFF}));
  // reg pc resolves a location but stores its offset as a plain number rather than in at.
  EXPECT_EQ(parse("reg pc main").numbers, (std::vector<uint32_t>{0x84}));
  // Listing the menu needs nothing, while naming an entry raises the need to a connection and
  // keeps the entry's words joined in text.
  EXPECT_EQ(parse("menu").needs, Needs::Nothing); // listing needs no connection
  EXPECT_EQ(parse("menu Update Flash").needs, Needs::Connection);
  EXPECT_EQ(parse("menu Update Flash").text, "Update Flash");
}

// The README's command table names exactly the commands of the table.
TEST(UvhostCommands, ReadmeTableMatchesTheCommandTable) {
  std::string readme =
      testsupport::ReadFile(testsupport::Join(testsupport::SourceDir(), "README.md"));
  size_t section = readme.find("## Download and debug sessions without the IDE: uvhost");
  ASSERT_NE(section, std::string::npos);
  size_t table = readme.find("| command | what it does |", section);
  ASSERT_NE(table, std::string::npos);
  std::set<std::string> documented;
  std::istringstream rows(readme.substr(table));
  std::string row;
  std::getline(rows, row); // header
  std::getline(rows, row); // rule
  while (std::getline(rows, row) && row.rfind("|", 0) == 0) {
    // The first cell runs from after the leading bar to the first " | ", which holds the command's
    // backquoted forms.
    std::string first = row.substr(1, row.find(" | ") - 1);
    // Each turn moves past the closing backquote of the word just read to the next opening one, so
    // a cell like `go` or `go LOC` is read one quoted form at a time.
    for (size_t open = first.find('`'); open != std::string::npos;
         open = first.find('`', first.find('`', open + 1) + 1)) {
      size_t close = first.find('`', open + 1);
      std::string word = first.substr(open + 1, close - open - 1);
      // Only the word before the first blank counts, so `break LOC` documents break.
      word = word.substr(0, word.find(' '));
      // Words of other characters, such as placeholders in capitals or file names with dots, are
      // not treated as command names.
      if (!word.empty() &&
          std::all_of(word.begin(), word.end(), [](char c) { return std::islower(c) || c == '-'; }))
        documented.insert(word);
    }
  }
  std::set<std::string> table_names;
  for (const Command& command : CommandTable())
    table_names.insert(command.name);
  EXPECT_EQ(documented, table_names);
}

// The help text must hold each command's usage indented by two spaces and the first line of its
// longer help.
TEST(UvhostCommands, HelpComesFromTheTable) {
  std::string help = CommandHelp();
  for (const Command& command : CommandTable()) {
    EXPECT_NE(help.find(std::string("  ") + command.usage), std::string::npos) << command.name;
    std::string firstLine =
        std::string(command.help).substr(0, std::string(command.help).find('\n'));
    EXPECT_NE(help.find(firstLine), std::string::npos) << command.name;
  }
}

// --- Source-level names (a .cdb beside the program) ---------------------------------------

namespace {

// calls.c as sdcc --debug records it: add() from line 14 (0x70, its body
// from 0x72), factorial() from line 20 (0x78, lines 20 and 22 at its first
// instruction), countdown() from line 30 (0xA4, its body from 0xAF after
// the stack frame's prologue); the startup code before them has no lines.
const char* const kCallsCdb = R"(M:calls
F:G$add$0_0$0({2}DF,SC:U),C,0,0,0,0,0
F:G$factorial$0_0$0({2}DF,SI:U),C,0,0,0,0,0
F:G$countdown$0_0$0({2}DF,SI:U),C,0,2,0,0,0
S:G$ticks$0_0$0({1}SC:U),E,0,0
L:G$ticks$0_0$0:8
L:A$calls$478:70
L:C$calls.c$14$1_0$4:70
L:G$add$0$0:70
L:C$calls.c$16$1_0$4:72
L:A$calls$481:72
L:C$calls.c$17$1_0$4:77
L:C$calls.c$18$1_0$4:77
L:XG$add$0$0:77
L:C$calls.c$20$1_0$6:78
L:C$calls.c$22$1_0$6:78
L:G$factorial$0$0:78
L:C$calls.c$23$1_0$6:7F
L:C$calls.c$27$1_0$6:A3
L:XG$factorial$0$0:A3
L:C$calls.c$30$1_0$8:A4
L:G$countdown$0$0:A4
L:C$calls.c$32$1_0$8:AF
L:C$calls.c$37$1_0$8:11B
L:XG$countdown$0$0:11B
)";

// A failed parse is reported but still returns whatever info was read, so later expectations fail
// with their own messages.
debuginfo::DebugInfo CallsDebugInfo() {
  debuginfo::LoadResult read = debuginfo::ParseCdb(kCallsCdb, "calls.cdb");
  EXPECT_TRUE(read.ok) << read.error;
  return read.info;
}

// Map symbols matching the calls program: the startup label and _add in code, _ticks in DATA at
// 0x08.
SymbolTable CallsMapSymbols() {
  SymbolTable symbols;
  symbols.Add("__sdcc_program_startup", {Space::Code, 0x0E});
  symbols.Add("_add", {Space::Code, 0x70});
  symbols.Add("_ticks", {Space::Data, 0x08});
  return symbols;
}

} // namespace

// Source lines and functions where a code location is taken: a line without
// code moves on to the next line with code; a function is a place to stop
// after its prologue (break, go and the breakpoint commands) and an address
// at its first instruction (print, dump, write, reg pc, and add+N always).
TEST(UvhostSourceLocations, LinesAndFunctionsByUse) {
  // Each case is parsed once per use: for Stop a function means its body's first line, for Address
  // the function's first instruction.
  const debuginfo::DebugInfo debug = CallsDebugInfo();
  const SymbolTable symbols = CallsMapSymbols();
  struct Case {
    const char* text;
    uint32_t stop;    // as break and go take it
    uint32_t address; // as print and reg pc take it
  } cases[] = {
      {"calls.c:16", 0x72, 0x72},
      {"calls.c:15", 0x72, 0x72},         // a declaration: no code
      {"calls.c:19", 0x78, 0x78},         // between functions: the next one's first line
      {"calls.c:21", 0x78, 0x78},         // line 22, which shares 0x78 with line 20
      {"calls.c:1", 0x70, 0x70},          // before the first function
      {"src/calls.c:16", 0x72, 0x72},     // a path: its file name counts
      {"C:\\fw\\calls.c:16", 0x72, 0x72}, // a Windows path, not the code space
      {"CALLS.C:17", 0x77, 0x77},         // case as a Windows file system ignores it
      {"add", 0x72, 0x70},
      {"c:add", 0x72, 0x70},
      {"add+6", 0x76, 0x76},
      {"add+0", 0x70, 0x70},
      {"countdown", 0xAF, 0xA4},
      {"factorial", 0x78, 0x78}, // no code of the function before its body's line
      {"_add", 0x70, 0x70},      // the map's symbol
      {"c:100", 100, 100},       // a code address, not a file "c"
  };
  for (const Case& c : cases) {
    // Parsing takes the debug info and the use as trailing arguments; a plain address or map
    // symbol gives the same offset for both uses.
    for (CodeUse use : {CodeUse::Stop, CodeUse::Address}) {
      std::string error;
      auto at = ParseLocation(c.text, symbols, Space::Code, &error, &debug, use);
      ASSERT_TRUE(at) << c.text << ": " << error;
      EXPECT_EQ(at->space, Space::Code) << c.text;
      EXPECT_EQ(at->offset, use == CodeUse::Stop ? c.stop : c.address) << c.text;
    }
  }
  // Refusals cover a line past the last one with code, line zero, a file the .cdb does not know,
  // an unknown name, and a source line with no .cdb loaded.
  struct Refusal {
    const char* text;
    const debuginfo::DebugInfo* debug;
    const char* error;
  } refusals[] = {
      {"calls.c:38", &debug, "no code at or after calls.c:38"},
      {"calls.c:0", &debug, "bad line number in 'calls.c:0'"},
      {"other.c:3", &debug, "the debug information has no lines of other.c"},
      {"nosuch", &debug, "unknown symbol 'nosuch'"},
      {"calls.c:16", nullptr,
       "'calls.c:16' is a source line: no debug information (.cdb) is "
       "loaded"},
  };
  for (const Refusal& r : refusals) {
    std::string error;
    EXPECT_FALSE(ParseLocation(r.text, symbols, Space::Code, &error, r.debug, CodeUse::Stop))
        << r.text;
    EXPECT_EQ(error, r.error) << r.text;
  }
  // Without a .cdb a function name is the map's symbol, at the first instruction.
  std::string error;
  // With no debug info the Stop use cannot find a body line, so add falls back to _add at 0x70.
  EXPECT_EQ(ParseLocation("add", symbols, Space::Code, &error, nullptr, CodeUse::Stop)->offset,
            0x70u);
}

TEST(UvhostSourceLocations, CommandsTakeThemWhereTheyTakeCode) {
  const debuginfo::DebugInfo debug = CallsDebugInfo();
  const SymbolTable symbols = CallsMapSymbols();
  // The third field hands the parsers the .cdb, so every command that takes a code location
  // accepts source lines and function names.
  ParseContext context{symbols, 0, &debug};
  struct Case {
    const char* line;
    uint32_t offset; // of the location parsed, or the value for reg pc
  } cases[] = {
      {"break calls.c:15", 0x72},     {"break add count 2", 0x72}, {"go add", 0x72},
      {"go calls.c:32 for 50", 0xAF}, {"delete add", 0x72},        {"enable countdown", 0xAF},
      {"print add 2", 0x70},          {"dump add+2 4", 0x72},      {"write c:add 0", 0x70},
      {"reg pc add", 0x70},
  };
  // Commands that stop (break, go, delete, enable) give add as 0x72, its body; those that touch
  // memory or registers give 0x70, its first instruction.
  for (const Case& c : cases) {
    std::string error;
    Words words = SplitWords(c.line, &error);
    Parsed parsed;
    ASSERT_TRUE(FindCommand(words[0])->parse(words[0], Words(words.begin() + 1, words.end()),
                                             context, &parsed, &error))
        << c.line << ": " << error;
    // reg pc carries its value in numbers rather than in at, so the offset is taken from there
    // when at is empty.
    uint32_t offset = parsed.at.empty() ? parsed.numbers.at(0) : parsed.at[0].offset;
    EXPECT_EQ(offset, c.offset) << c.line;
  }
  std::string error;
  Parsed parsed;
  // A line past the last one with code is refused by the command just as by ParseLocation itself.
  EXPECT_FALSE(FindCommand("break")->parse("break", {"calls.c:99"}, context, &parsed, &error));
  EXPECT_EQ(error, "no code at or after calls.c:99");
}

// One form for every code address the .cdb knows, the map's name elsewhere,
// and the same as fields of their own for --json.
TEST(UvhostSourceLocations, NamesByFunctionOffsetAndLine) {
  // The offset after the function name is counted from its first instruction: 0x11B minus
  // countdown's 0xA4 is 0x77, that is 119.
  const debuginfo::DebugInfo debug = CallsDebugInfo();
  const SymbolTable symbols = CallsMapSymbols();
  struct Case {
    Location at;
    const debuginfo::DebugInfo* debug;
    const char* text;
    const char* json;
  } cases[] = {
      {{Space::Code, 0x70},
       &debug,
       "c:0x0070 (add, calls.c:14)",
       R"({"function":"add","offset":0,"file":"calls.c","line":14})"},
      {{Space::Code, 0x76},
       &debug,
       "c:0x0076 (add+6, calls.c:16)",
       R"({"function":"add","offset":6,"file":"calls.c","line":16})"},
      {{Space::Code, 0x78},
       &debug,
       "c:0x0078 (factorial, calls.c:22)",
       R"({"function":"factorial","offset":0,"file":"calls.c","line":22})"},
      {{Space::Code, 0x11B},
       &debug,
       "c:0x011B (countdown+119, calls.c:37)",
       R"({"function":"countdown","offset":119,"file":"calls.c","line":37})"},
      // Outside the functions of the .cdb: the map's symbol, no fields.
      {{Space::Code, 0x0E}, &debug, "c:0x000E (_sdcc_program_startup)", "{}"},
      {{Space::Code, 0x11C}, &debug, "c:0x011C", "{}"},
      {{Space::Data, 0x08}, &debug, "d:0x0008 (ticks)", "{}"},
      {{Space::Xdata, 0x70}, &debug, "x:0x0070", "{}"},
      // Without a .cdb: as the map names it.
      {{Space::Code, 0x70}, nullptr, "c:0x0070 (add)", "{}"},
      {{Space::Code, 0x76}, nullptr, "c:0x0076", "{}"},
  };
  // At 0x78 two lines share the address and the later, 22, is named; an address with no line of
  // its own, like 0x76, takes the line before it, 16.
  for (const Case& c : cases) {
    EXPECT_EQ(DescribeLocation(c.at, symbols, c.debug), c.text);
    // SourceFields gives the function, offset, file and line as JSON only where the .cdb places
    // the address in a function, and an empty object otherwise, even where the map names it.
    EXPECT_EQ(SourceFields(c.at, c.debug).Text(), c.json) << c.text;
  }
}
