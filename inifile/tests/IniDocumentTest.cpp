/*
 * Tests IniDocument's loading, queries, changes and saving against real files in a fresh temporary
 * folder per test. Describe flattens a parsed document into one string, so a table row can state
 * the whole structure that a Load produced. LoadTest runs every text both with LF and with CR LF.
 * RoundTripTest and the SaveAs tests compare written bytes exactly. QueryTest loads one shared
 * file in SetUp for the GetValue, GetInt and GetBool cases. Several tests check that LastError
 * keeps the last failure across later successes, and that lines after a failed parse are written
 * back behind the parsed sections.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "StagePaths.h"
#include "inifile/IniDocument.h"

namespace {

using testsupport::Join;

// One line per section and item, with comments shown escaped, so a table can
// state the whole parsed structure.
std::string Escape(const std::string& text) {
  // Replaces each LF byte with a backslash and n and copies all other bytes, so "# top\n\n"
  // becomes "# top\\n\\n" and a multi-line comment block fits on one line.
  std::string out;
  for (char c : text)
    out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// Each section becomes "[Name]" plus c{comment} and r{right comment} when those are non-empty,
// followed by its items indented two spaces as key=value with the same suffixes. The unnamed
// section prints as "[]", which is why every expected structure, even the empty file's, starts
// with it.
std::string Describe(const IniDocument& doc) {
  std::string out;
  for (const auto& section : doc.Sections()) {
    out += "[" + section->Name + "]";
    if (!section->Comment.empty())
      out += " c{" + Escape(section->Comment) + "}";
    if (!section->RightComment.empty())
      out += " r{" + section->RightComment + "}";
    out += "\n";
    for (const auto& item : section->Items) {
      out += "  " + item.Key + "=" + item.Value;
      if (!item.Comment.empty())
        out += " c{" + Escape(item.Comment) + "}";
      if (!item.RightComment.empty())
        out += " r{" + item.RightComment + "}";
      out += "\n";
    }
  }
  return out;
}

// SetUp gives each test its own folder; TearDown removes it with the error_code overload, so a
// failed removal does not throw. Write returns the full path, ready to pass to Load.
class IniFileTest : public testing::Test {
protected:
  void SetUp() override { dir_ = testsupport::MakeTempDir("inifile"); }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string Path(const std::string& name) const { return Join(dir_, name); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    testsupport::WriteFile(Path(name), bytes);
    return Path(name);
  }
  std::string dir_;
};

struct LoadCase {
  const char* name;
  const char* text; // written with LF; the test also runs it with CR LF
  IniResult result;
  const char* lastError; // nullptr: no failure stored
  const char* structure;
};

class LoadTest : public IniFileTest, public testing::WithParamInterface<LoadCase> {};

// Puts a CR before every LF, so "a\nb" becomes "a\r\nb"; a last line without a break stays without
// a CR.
std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

// Both byte forms must give the same result, message and structure, so the loader has to drop the
// CR. FileName must equal the path whether or not the load succeeded.
TEST_P(LoadTest, ParsesLfAndCrLfAlike) {
  const LoadCase& c = GetParam();
  // A new document each round keeps state from the LF run out of the CR LF run.
  for (const std::string& bytes : {std::string(c.text), WithCrLf(c.text)}) {
    IniDocument doc;
    std::string path = Write("case.ini", bytes);
    EXPECT_EQ(doc.Load(path), c.result);
    // A null lastError means LastError must be the empty string.
    EXPECT_EQ(doc.LastError(), c.lastError ? c.lastError : "");
    EXPECT_EQ(Describe(doc), c.structure);
    EXPECT_EQ(doc.FileName(), path);
  }
}

// Parsing stops at the first failure, so a structure holds only what came before it. Only "#"
// marks a comment. Blank lines join the next item's comment block, and comments after the last
// item are not kept ("# tail"). "[   ]" trims to the unnamed section's name and so reports a
// duplicate, while "[]" reports an empty name. Messages are compared exactly, spacing included.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadTest,
    testing::Values(
        LoadCase{"Empty", "", IniOk, nullptr, "[]\n"},
        LoadCase{"CommentsAboveHeaderAndKeys",
                 "# top\n\n[A] # head note\n  # about k\nk = v # note\n\nj=w\n# tail\n\n", IniOk,
                 nullptr,
                 "[]\n[A] c{# top\\n\\n} r{head note}\n  k=v c{# about k\\n} r{note}\n"
                 "  j=w c{\\n}\n"},
        LoadCase{"KeysBeforeFirstHeaderAreUnnamed", "a=1\n[S]\nb=2\n", IniOk, nullptr,
                 "[]\n  a=1\n[S]\n  b=2\n"},
        LoadCase{"SplitsAtFirstEquals", "[S]\nk=a=b\nempty=\n=novalue\nk=again\n", IniOk, nullptr,
                 "[]\n[S]\n  k=a=b\n  empty=\n  =novalue\n  k=again\n"},
        LoadCase{"TextAfterBracketIgnored", "[S] trailing\nk=v\n", IniOk, nullptr,
                 "[]\n[S]\n  k=v\n"},
        LoadCase{"NameTrimmedAndCaseKept", "[  Mixed Case  ]\n[mixed case]\n", IniOk, nullptr,
                 "[]\n[Mixed Case]\n[mixed case]\n"},
        LoadCase{"UnclosedSection", "a=1\n[S\nb=2\n", IniUnclosedSection, "no matched ] found",
                 "[]\n  a=1\n"},
        LoadCase{"BracketAfterMarkerDoesNotClose", "[S#]\n", IniUnclosedSection,
                 "no matched ] found", "[]\n"},
        LoadCase{"EmptySectionName", "[S]\nk=v\n[]\nx=y\n", IniEmptySectionName,
                 "section name is empty", "[]\n[S]\n  k=v\n"},
        LoadCase{"BlankSectionNameMatchesUnnamed", "[   ]\n", IniDuplicateSection,
                 "section already exist", "[]\n"},
        LoadCase{"DuplicateSection", "[S]\na=1\n[T]\n[S]\nb=2\n", IniDuplicateSection,
                 "section Salready exist", "[]\n[S]\n  a=1\n[T]\n"},
        LoadCase{"SemicolonIsNoComment", "[S]\na=1\n; note\nb=2\n", IniBadLine,
                 "parse line failed:; note", "[]\n[S]\n  a=1\n"},
        LoadCase{"BadLineReportsContentWithoutRightComment", "[S]\n  junk line  # c\n", IniBadLine,
                 "parse line failed:junk line", "[]\n[S]\n"},
        LoadCase{"ByteOrderMarkFailsFirstLine", "\xEF\xBB\xBF[S]\nk=v\n", IniBadLine,
                 "parse line failed:\xEF\xBB\xBF[S]", "[]\n"},
        LoadCase{"LastLineWithoutBreak", "[S]\nk=v", IniOk, nullptr, "[]\n[S]\n  k=v\n"}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

// A failed load still clears the earlier sections and records the new name. A folder path fails
// with IniOpenFailed as well.
TEST_F(IniFileTest, LoadOfMissingFileFailsAndKeepsName) {
  IniDocument doc;
  ASSERT_EQ(doc.Load(Write("old.ini", "[S]\nk=v\n")), IniOk);
  const std::string missing = Path("missing.ini");
  EXPECT_EQ(doc.Load(missing), IniOpenFailed);
  EXPECT_EQ(doc.LastError(), "open" + missing + " file failed");
  EXPECT_TRUE(doc.Sections().empty());
  EXPECT_EQ(doc.FileName(), missing);
  // A folder is not a file.
  EXPECT_EQ(doc.Load(dir_), IniOpenFailed);
}

// The key-not-found message outlives a later successful GetValue and Release. Release empties the
// name and sections but keeps the comment marker "#".
TEST_F(IniFileTest, LastErrorSurvivesLaterSuccessAndRelease) {
  IniDocument doc;
  ASSERT_EQ(doc.Load(Write("a.ini", "[S]\nk=v\n")), IniOk);
  std::string value;
  EXPECT_EQ(doc.GetValue("S", "nope", value), IniKeyNotFound);
  EXPECT_EQ(doc.GetValue("S", "k", value), IniOk);
  doc.Release();
  EXPECT_EQ(doc.LastError(), "not find the key nope");
  EXPECT_TRUE(doc.FileName().empty());
  EXPECT_TRUE(doc.Sections().empty());
  EXPECT_EQ(doc.CommentMarker(), "#");
}

struct RoundTripCase {
  const char* name;
  const char* input;
  const char* written; // with CR LF
};
class RoundTripTest : public IniFileTest, public testing::WithParamInterface<RoundTripCase> {};

// Load's result is ignored because some inputs fail partway; SaveAs must succeed in every case.
TEST_P(RoundTripTest, SaveAsWritesLibraryFormat) {
  IniDocument doc;
  doc.Load(Write("in.ini", GetParam().input));
  ASSERT_EQ(doc.SaveAs(Path("out.ini")), IniOk);
  EXPECT_EQ(testsupport::ReadFile(Path("out.ini")), GetParam().written);
}

// Saved output uses CR LF, drops indentation and blanks around "=" and inside right comments, and
// writes a right comment as " #text". When a load fails, the failing line, the comments above it
// and the rest of the file are written back as they were, with LF turned into CR LF. A missing
// last line break stays missing, and an empty file saves as empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoundTripTest,
    testing::Values(
        RoundTripCase{"CommentsKeptIndentationNot",
                      "# top\r\n\r\n[A]   #  head  \r\n  # about k\r\n  k   =   v   #   note  \r\n"
                      "\r\nj=w\r\n# lost\r\n",
                      "# top\r\n\r\n[A] #head\r\n# about k\r\nk=v #note\r\n\r\nj=w\r\n"},
        RoundTripCase{"UnnamedFirstWithoutHeader", "# about a\na=1\n[S]\nb=2\n",
                      "# about a\r\na=1\r\n[S]\r\nb=2\r\n"},
        RoundTripCase{"LfInputGetsCrLf", "[S]\nk=v\n", "[S]\r\nk=v\r\n"},
        // Lines a load could not read go back to the file unchanged: a save
        // must never delete what a file held.
        RoundTripCase{"PartialLoadKeepsTheUnreadLines", "[S]\nk=v\nbad\nlater=1\n",
                      "[S]\r\nk=v\r\nbad\r\nlater=1\r\n"},
        RoundTripCase{"CommentsAboveTheBadLineKept",
                      "[S]\r\nk=v\r\n\r\n# about\r\n; windows note\r\n  x = 1  \r\n# end\r\n",
                      "[S]\r\nk=v\r\n\r\n# about\r\n; windows note\r\n  x = 1  \r\n# end\r\n"},
        RoundTripCase{"UnreadableFirstLineKeepsTheWholeFile", "\xEF\xBB\xBF[S]\nk=v",
                      "\xEF\xBB\xBF[S]\r\nk=v"},
        RoundTripCase{"DuplicateSectionKept", "[S]\na=1\n[S]\nb=2\n",
                      "[S]\r\na=1\r\n[S]\r\nb=2\r\n"},
        RoundTripCase{"EmptyFile", "", ""}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

// UnreadText holds everything from the comment block above the failing line to the end of the
// file. SetValue changes k in the parsed [A], but appends a new [B] because the file's [B] was
// never read.
TEST_F(IniFileTest, ChangesAfterAPartialLoadLandBeforeTheUnreadLines) {
  IniDocument doc;
  ASSERT_EQ(doc.Load(Write("p.ini", "[A]\nk=1\n# note\n; bad\n[B]\nx=2\n")), IniBadLine);
  EXPECT_EQ(doc.UnreadText(), "# note\n; bad\n[B]\nx=2\n");
  EXPECT_EQ(doc.SetValue("A", "k", "10", ""), IniOk);
  EXPECT_EQ(doc.SetValue("B", "x", "20", ""), IniOk); // [B] was not read: a new one
  // Saving over the loaded file puts the parsed and new sections first, then the unread text
  // converted to CR LF.
  ASSERT_EQ(doc.SaveAs(Path("p.ini")), IniOk);
  EXPECT_EQ(testsupport::ReadFile(Path("p.ini")),
            "[A]\r\nk=10\r\n[B]\r\nx=20\r\n# note\r\n; bad\r\n[B]\r\nx=2\r\n");
  // The values written are the ones the next load finds, and a second round
  // changes nothing.
  IniDocument back;
  // The reload stops at "; bad" again, but by then it has read the new [B], so x is 20.
  EXPECT_EQ(back.Load(Path("p.ini")), IniBadLine);
  std::string value;
  EXPECT_EQ(back.GetValue("B", "x", value), IniOk);
  EXPECT_EQ(value, "20");
  ASSERT_EQ(back.SaveAs(Path("again.ini")), IniOk);
  EXPECT_EQ(testsupport::ReadFile(Path("again.ini")), testsupport::ReadFile(Path("p.ini")));
  // Release and a clean load forget the unread text.
  back.Release();
  EXPECT_EQ(back.UnreadText(), "");
  // A load that reads the whole file leaves no unread text behind.
  EXPECT_EQ(doc.Load(Write("ok.ini", "[A]\n")), IniOk);
  EXPECT_EQ(doc.UnreadText(), "");
}

// Finding a section is a look-up, not a scan: loading stays linear in the
// number of sections.
TEST_F(IniFileTest, ManySectionsLoadQuicklyInFileOrder) {
  // Each section is "[S<i>]" with one key k whose value is i.
  constexpr int kSections = 50000;
  std::string text;
  for (int i = 0; i < kSections; ++i)
    text += "[S" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  text += "[S77]\n"; // still found as a duplicate, at the end
  const std::string path = Write("many.ini", text);
  IniDocument doc;
  const auto start = std::chrono::steady_clock::now();
  // The duplicate [S77] comes last, so every earlier header has to be found by the look-up.
  EXPECT_EQ(doc.Load(path), IniDuplicateSection);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  EXPECT_LT(seconds.count(), 30.0); // a scan per header takes minutes here
  EXPECT_EQ(doc.LastError(), "section S77already exist");
  // Index 0 is the unnamed section, so section S<i> sits at index i + 1.
  ASSERT_EQ(doc.Sections().size(), size_t(kSections) + 1);
  for (int i : {0, 1, 4711, kSections - 1}) {
    EXPECT_EQ(doc.Sections()[size_t(i) + 1]->Name, "S" + std::to_string(i));
    std::string value;
    EXPECT_EQ(doc.GetValue("S" + std::to_string(i), "k", value), IniOk);
    EXPECT_EQ(value, std::to_string(i));
  }
  // A new section goes at the end, and FindSection returns that same object. An unknown name gives
  // nullptr.
  EXPECT_EQ(doc.SetValue("New", "k", "v", ""), IniOk);
  EXPECT_EQ(doc.Sections().back()->Name, "New");
  EXPECT_EQ(doc.FindSection("New"), doc.Sections().back().get());
  EXPECT_EQ(doc.FindSection("S" + std::to_string(kSections)), nullptr);
}

// SaveAs returns IniOk even when the file cannot be opened, and creates no folders.
TEST_F(IniFileTest, SaveAsIntoMissingFolderIsOkAndWritesNothing) {
  IniDocument doc;
  doc.SetValue("S", "k", "v", "");
  const std::string path = Join(Path("no-such-folder"), "x.ini");
  EXPECT_EQ(doc.SaveAs(path), IniOk);
  EXPECT_FALSE(std::filesystem::exists(Path("no-such-folder")));
  // The failure is still noted for anyone who asks.
  EXPECT_EQ(doc.LastError(), "open" + path + " file failed");
}

// The new content replaces the whole 4096-byte file, so no old bytes remain after it.
TEST_F(IniFileTest, SaveAsReplacesLongerFile) {
  const std::string path = Write("s.ini", std::string(4096, 'x'));
  IniDocument doc;
  doc.SetValue("S", "k", "v", "");
  EXPECT_EQ(doc.SaveAs(path), IniOk);
  EXPECT_EQ(testsupport::ReadFile(path), "[S]\r\nk=v\r\n");
}

// The key before the first header goes to the unnamed section. Num holds decimal, signed, hex,
// mixed, empty and duplicate values. "# about t" becomes the comment of [Flags].
class QueryTest : public IniFileTest {
protected:
  void SetUp() override {
    IniFileTest::SetUp();
    ASSERT_EQ(doc_.Load(Write("q.ini", "top=1\n"
                                       "[Num]\n"
                                       "dec=42\nneg= -17\nhex=0x1F\nmixed=12abc\nempty=\n"
                                       "dup=first\ndup=second\n"
                                       "# about t\n"
                                       "[Flags]\n"
                                       "t1=true\nt2=TRUE\nt3=1\nf1=False\nf2=0\n"
                                       "yes=yes\nblank=\n")),
              IniOk);
  }
  IniDocument doc_;
};

// With duplicate keys, the first one wins. Section and key names are compared case-sensitively,
// and "" selects the unnamed section. On failure the value is left as it was, and LastError names
// the missing section or key.
TEST_F(QueryTest, GetValueFirstMatchAndMessages) {
  std::string value = "unchanged";
  EXPECT_EQ(doc_.GetValue("Num", "dup", value), IniOk);
  EXPECT_EQ(value, "first");
  EXPECT_EQ(doc_.GetValue("", "top", value), IniOk);
  EXPECT_EQ(value, "1");

  value = "unchanged";
  EXPECT_EQ(doc_.GetValue("num", "dec", value), IniSectionNotFound);
  EXPECT_EQ(doc_.LastError(), "not find the section num");
  EXPECT_EQ(doc_.GetValue("Num", "DEC", value), IniKeyNotFound);
  EXPECT_EQ(doc_.LastError(), "not find the key DEC");
  EXPECT_EQ(value, "unchanged");
}

// The comment is the whole block of comment and blank lines above the key, LFs included, without
// the right comment.
TEST_F(QueryTest, GetValueAndCommentGivesCommentBlock) {
  IniDocument doc;
  ASSERT_EQ(doc.Load(Write("c.ini", "[S]\n# one\n\n# two\nk=v # right\n")), IniOk);
  std::string value, comment;
  EXPECT_EQ(doc.GetValueAndComment("S", "k", value, comment), IniOk);
  EXPECT_EQ(value, "v");
  EXPECT_EQ(comment, "# one\n\n# two\n");
}

struct IntCase {
  const char* section;
  const char* key;
  IniResult result;
  int32_t expected;
};
class GetIntTest : public QueryTest, public testing::WithParamInterface<IntCase> {};
// GetInt always writes its output: starting from 12345, a missing key or section leaves 0. Only
// decimal is read, so "0x1F" gives 0 and "12abc" gives 12, both with IniOk.
TEST_P(GetIntTest, ConvertsAndAlwaysWrites) {
  int32_t value = 12345;
  EXPECT_EQ(doc_.GetInt(GetParam().section, GetParam().key, value), GetParam().result);
  EXPECT_EQ(value, GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, GetIntTest,
    testing::Values(IntCase{"Num", "dec", IniOk, 42}, IntCase{"Num", "neg", IniOk, -17},
                    IntCase{"Num", "hex", IniOk, 0}, IntCase{"Num", "mixed", IniOk, 12},
                    IntCase{"Num", "empty", IniOk, 0}, IntCase{"Num", "missing", IniKeyNotFound, 0},
                    IntCase{"Nope", "dec", IniSectionNotFound, 0}));

struct BoolCase {
  const char* key;
  IniResult result;
  bool changedTo; // expected value when starting from the opposite
  bool changes;
};
class GetBoolTest : public QueryTest, public testing::WithParamInterface<BoolCase> {};
// true and 1 set true and false and 0 set false, in any letter case. "yes" and an empty value
// return IniOk but leave the value alone. Running from both starting values tells an untouched
// value apart from a written one.
TEST_P(GetBoolTest, RecognisesFourWordsOnly) {
  for (bool start : {false, true}) {
    bool value = start;
    EXPECT_EQ(doc_.GetBool("Flags", GetParam().key, value), GetParam().result);
    EXPECT_EQ(value, GetParam().changes ? GetParam().changedTo : start) << GetParam().key;
  }
}
INSTANTIATE_TEST_SUITE_P(
    Cases, GetBoolTest,
    testing::Values(BoolCase{"t1", IniOk, true, true}, BoolCase{"t2", IniOk, true, true},
                    BoolCase{"t3", IniOk, true, true}, BoolCase{"f1", IniOk, false, true},
                    BoolCase{"f2", IniOk, false, true}, BoolCase{"yes", IniOk, false, false},
                    BoolCase{"blank", IniOk, false, false},
                    BoolCase{"missing", IniKeyNotFound, false, false}));

// An empty comment argument deletes the comment block above the key, while the right comment
// stays. A given comment is written as "#" plus the text with no space. Only the first of
// duplicate keys changes. A new key is appended with its comment.
TEST_F(IniFileTest, SetValueReplacesCommentAndKeepsRightComment) {
  IniDocument doc;
  ASSERT_EQ(doc.Load(Write("s.ini", "[S]\n# above a\na=1 # right a\n# above b\nb=2\n"
                                    "# above dup\ndup=1\ndup=2\n")),
            IniOk);
  EXPECT_EQ(doc.SetValue("S", "a", "10", ""), IniOk);
  EXPECT_EQ(doc.SetValue("S", "b", "20", "new note"), IniOk);
  EXPECT_EQ(doc.SetValue("S", "dup", "x", ""), IniOk);
  EXPECT_EQ(doc.SetValue("S", "c", "30", "about c"), IniOk);
  EXPECT_EQ(doc.SaveAs(Path("out.ini")), IniOk);
  EXPECT_EQ(testsupport::ReadFile(Path("out.ini")),
            "[S]\r\na=10 #right a\r\n#new note\r\nb=20\r\ndup=x\r\ndup=2\r\n#about c\r\nc=30\r\n");
}

// SetInt writes the decimal text and SetBool writes true or false. A missing section is appended
// after the existing ones.
TEST_F(IniFileTest, SetValueCreatesSections) {
  IniDocument doc;
  ASSERT_EQ(doc.Load(Write("s.ini", "[A]\nk=v\n")), IniOk);
  EXPECT_EQ(doc.SetValue("B", "x", "1", ""), IniOk);
  EXPECT_EQ(doc.SetInt("B", "n", -5), IniOk);
  EXPECT_EQ(doc.SetBool("B", "f", true), IniOk);
  EXPECT_EQ(doc.SetBool("B", "g", false), IniOk);
  EXPECT_EQ(Describe(doc), "[]\n[A]\n  k=v\n[B]\n  x=1\n  n=-5\n  f=true\n  g=false\n");

  // Without a loaded file there is no unnamed section; an empty name goes first.
  IniDocument fresh;
  EXPECT_EQ(fresh.SetValue("Z", "a", "1", ""), IniOk);
  EXPECT_EQ(fresh.SetValue("", "top", "0", ""), IniOk);
  EXPECT_EQ(fresh.SaveAs(Path("fresh.ini")), IniOk);
  // The empty-named section is written first with no header line, then [Z].
  EXPECT_EQ(testsupport::ReadFile(Path("fresh.ini")), "top=0\r\n[Z]\r\na=1\r\n");
}

// The name is passed as a byte string, and saving then loading under it must give back the value.
TEST_F(IniFileTest, PathsInTheSystemCodePage) {
  // "Ä" in the Windows code page; on Linux the byte string is the file name.
#ifdef _WIN32
  const std::string name = "\xC4pfel.ini";
#else
  const std::string name = "\xC3\x84pfel.ini";
#endif
  IniDocument doc;
  doc.SetValue("S", "k", "v", "");
  ASSERT_EQ(doc.SaveAs(Path(name)), IniOk);
  IniDocument back;
  EXPECT_EQ(back.Load(Path(name)), IniOk);
  std::string value;
  EXPECT_EQ(back.GetValue("S", "k", value), IniOk);
  EXPECT_EQ(value, "v");
}

} // namespace
