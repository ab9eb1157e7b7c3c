/*
 * Loads an INI file into an ordered list of sections plus a name index, and writes it back with
 * its comments and any unreadable tail kept. Load reads the file as bytes and splits it at line
 * feeds. It gathers comment and blank lines into a pending block, then hands each other line to
 * ParseHeader or ParseKeyLine, which attach that block to the new section or item. BuildText
 * renders sections_ in list order, and SaveAs appends unread_ and turns every '\n' into CR LF. All
 * lookups and sets go through FindSection, so sections_ and index_ must name the same sections,
 * which AddSection keeps.
 */
#include "inifile/IniDocument.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <system_error>

#include "IniText.h"
#include "platform/FilePath.h"

using inifile::Split;
using inifile::Trim;

namespace {
bool EndsWithLineBreak(const std::string& text) {
  return !text.empty() && text.back() == '\n';
}

// Reads the whole file as bytes; false when it cannot be opened as a file.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  // The error code keeps is_directory from throwing; a failed check reads as "not a directory" and
  // the open below decides.
  std::error_code error;
  const std::filesystem::path fsPath = platform::PathFromAnsi(path);
  if (std::filesystem::is_directory(fsPath, error))
    return false;
  std::ifstream in(fsPath, std::ios::binary);
  if (!in.is_open())
    return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The bytes from `from` on, CR LF pairs as '\n' (SaveAs writes them back as CR LF).
std::string UnreadFrom(const std::string& bytes, size_t from) {
  std::string text;
  text.reserve(bytes.size() - from);
  for (size_t i = from; i < bytes.size(); ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
      text += bytes[i];
  return text;
}
} // namespace

// Load matches whole-line comments against the full marker but splits right comments at its first
// character only.
IniDocument::IniDocument() : commentMarker_("#") {}

IniDocument::~IniDocument() {
  Release();
}

void IniDocument::Release() {
  fileName_.clear();
  index_.clear();
  sections_.clear();
  unread_.clear();
}

// Out of memory leaves neither the list nor the index holding the section.
IniSection* IniDocument::AddSection(std::unique_ptr<IniSection> section, bool first) {
  IniSection* added = section.get();
  auto at = first ? sections_.begin() : sections_.end();
  // insert returns the new element's iterator, which the catch below needs to undo exactly this
  // insertion.
  at = sections_.insert(at, std::move(section));
  try {
    index_.emplace(added->Name, added);
  } catch (...) {
    sections_.erase(at);
    throw;
  }
  return added;
}

IniResult IniDocument::Fail(IniResult code, std::string message) const {
  lastError_ = std::move(message);
  return code;
}

IniSection* IniDocument::FindSection(const std::string& name) {
  auto found = index_.find(name);
  return found == index_.end() ? nullptr : found->second;
}

const IniSection* IniDocument::FindSection(const std::string& name) const {
  return const_cast<IniDocument*>(this)->FindSection(name);
}

IniResult IniDocument::Load(const std::string& path) {
  try {
    // Release runs first, so a failed open leaves an empty document that still remembers the path.
    Release();
    fileName_ = path;

    std::string bytes;
    if (!ReadWholeFile(path, bytes))
      return Fail(IniOpenFailed, "open" + path + " file failed");

    // Every load starts with an unnamed section for keys above the first header. Its empty name is
    // in the index, so a header "[ ]" trims to an empty name and is refused as a duplicate.
    IniSection* current = AddSection(std::make_unique<IniSection>(), false);
    std::string pendingComment;
    std::string pendingRightComment;
    size_t pendingFrom = 0; // where the lines of the pending comment begin

    // A line runs up to the next line feed; the carriage return of a CR LF
    // pair is white space and goes with the trim.
    size_t start = 0;
    while (start < bytes.size()) {
      size_t end = bytes.find('\n', start);
      if (end == std::string::npos)
        end = bytes.size();
      const std::string line = Trim(bytes.substr(start, end - start));
      const size_t lineStart = start;
      start = end + 1;
      // pendingFrom follows the first line of the current run of comment and blank lines, or the
      // current line when the run is empty, so a failure also keeps those lines.
      if (pendingComment.empty())
        pendingFrom = lineStart;

      if (line.empty()) {
        // A blank line becomes an empty line of the comment block, which makes pendingComment
        // non-empty and pins pendingFrom.
        pendingComment += '\n';
        continue;
      }
      if (line.compare(0, commentMarker_.size(), commentMarker_) == 0) {
        pendingComment += line;
        pendingComment += '\n';
        continue;
      }
      // The first marker character anywhere on the line starts the right comment, so "key=a#b"
      // reads value "a" with right comment "b".
      auto parts = Split(line, commentMarker_[0]);
      pendingRightComment = parts.right;
      const std::string& content = parts.left;
      // A leading '[' makes a header; anything else must be a key line.
      IniResult result = content.compare(0, 1, "[") == 0
                             ? ParseHeader(content, pendingComment, pendingRightComment, current)
                             : ParseKeyLine(content, pendingComment, pendingRightComment, *current);
      if (result != IniOk) {
        // Kept from the comment lines above the bad line on, so that writing
        // the document back loses nothing the file held.
        unread_ = UnreadFrom(bytes, pendingFrom);
        return result;
      }
      pendingComment.clear();
      pendingRightComment.clear();
    }
    // Comment and blank lines after the last key have nothing to stand above.
    return IniOk;
  } catch (const std::bad_alloc&) {
    return Fail(IniOutOfMemory, "no enough memory!");
  }
}

IniResult IniDocument::ParseHeader(const std::string& content, std::string& pendingComment,
                                   std::string& pendingRightComment, IniSection*& current) {
  // Only the first ']' ends the name; text after it on the line is not stored.
  const size_t close = content.find(']');
  if (close == std::string::npos)
    return Fail(IniUnclosedSection, "no matched ] found");
  // Tested before trimming: a name of blanks only gets past this check.
  if (close == 1)
    return Fail(IniEmptySectionName, "section name is empty");
  std::string name = Trim(content.substr(1, close - 1));
  if (FindSection(name))
    return Fail(IniDuplicateSection, "section " + name + "already exist");

  auto section = std::make_unique<IniSection>();
  section->Name = std::move(name);
  section->Comment = std::move(pendingComment);
  section->RightComment = std::move(pendingRightComment);
  // The new section becomes current, so the key lines that follow land in it.
  current = AddSection(std::move(section), false);
  return IniOk;
}

IniResult IniDocument::ParseKeyLine(const std::string& content, std::string& pendingComment,
                                    std::string& pendingRightComment, IniSection& current) {
  auto parts = Split(content, '=');
  // A line without '=' ends the whole load, and everything from here on is kept as unread text.
  if (!parts.found)
    return Fail(IniBadLine, "parse line failed:" + content);
  current.Items.push_back(IniItem{std::move(parts.left), std::move(parts.right),
                                  std::move(pendingComment), std::move(pendingRightComment)});
  return IniOk;
}

std::string IniDocument::BuildText() const {
  std::string text;
  for (const auto& section : sections_) {
    // The unnamed section writes no header line, only its comment block and its keys.
    text += section->Comment;
    if (!section->Name.empty()) {
      text += "[" + section->Name + "]";
      if (!section->RightComment.empty())
        text += " " + commentMarker_ + section->RightComment;
      text += '\n';
    }
    for (const auto& item : section->Items) {
      if (!item.Comment.empty()) {
        text += item.Comment;
        // Loaded blocks already end in '\n', but SetValue stores the marker plus the comment
        // without one, so "note" is written as "#note" followed by a line break.
        if (!EndsWithLineBreak(text))
          text += '\n';
      }
      text += item.Key + "=" + item.Value;
      // Split trims away the space before the marker again on reload, so saving twice gives the
      // same bytes.
      if (!item.RightComment.empty())
        text += " " + commentMarker_ + item.RightComment;
      if (!EndsWithLineBreak(text))
        text += '\n';
    }
  }
  return text;
}

IniResult IniDocument::SaveAs(const std::string& path) {
  try {
    // Line breaks go to the file as CR LF on every build, so a file is the
    // same bytes whichever build wrote it.
    std::string text = BuildText();
    if (!unread_.empty()) {
      // The unread text must start on a line of its own, or its first line would join the last
      // written line.
      if (!text.empty() && !EndsWithLineBreak(text))
        text += '\n';
      text += unread_;
    }
    std::string bytes;
    for (char c : text) {
      // Each '\n' from BuildText and unread_ becomes CR LF; lone CRs kept in the unread text pass
      // through unchanged.
      if (c == '\n')
        bytes += '\r';
      bytes += c;
    }
    std::ofstream out(platform::PathFromAnsi(path), std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
      lastError_ = "open" + path + " file failed";
      return IniOk;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // close flushes, so a write error shows in the stream state only after it.
    if (!out)
      lastError_ = "open" + path + " file failed";
  } catch (const std::bad_alloc&) {
    lastError_ = "no enough memory!";
  }
  return IniOk;
}

IniResult IniDocument::GetValueAndComment(const std::string& section, const std::string& key,
                                          std::string& value, std::string& comment) const {
  const IniSection* found = FindSection(section);
  if (!found)
    return Fail(IniSectionNotFound, "not find the section " + section);
  for (const auto& item : found->Items) {
    // Only the first item with this key is found; later duplicates from the file are not reached
    // here.
    if (item.Key == key) {
      value = item.Value;
      comment = item.Comment;
      return IniOk;
    }
  }
  return Fail(IniKeyNotFound, "not find the key " + key);
}

IniResult IniDocument::GetValue(const std::string& section, const std::string& key,
                                std::string& value) const {
  std::string comment;
  return GetValueAndComment(section, key, value, comment);
}

IniResult IniDocument::GetInt(const std::string& section, const std::string& key,
                              int32_t& value) const {
  std::string text;
  IniResult result = GetValue(section, key, text);
  // Runs even when the lookup failed: text is then empty and ParseDecimal gives 0.
  value = inifile::ParseDecimal(text);
  return result;
}

IniResult IniDocument::GetBool(const std::string& section, const std::string& key,
                               bool& value) const {
  std::string text;
  IniResult result = GetValue(section, key, text);
  // On a failed lookup, text is empty and matches neither list, so the flag keeps its value.
  if (inifile::EqualsIgnoreCase(text, "true") || inifile::EqualsIgnoreCase(text, "1"))
    value = true;
  else if (inifile::EqualsIgnoreCase(text, "false") || inifile::EqualsIgnoreCase(text, "0"))
    value = false;
  return result;
}

IniResult IniDocument::SetValue(const std::string& section, const std::string& key,
                                const std::string& value, const std::string& comment) {
  try {
    // An empty comment stores nothing, which removes the item's block; otherwise the marker is
    // prefixed, so "x" becomes "#x".
    const std::string stored = comment.empty() ? std::string() : commentMarker_ + comment;
    IniSection* target = FindSection(section);
    if (!target) {
      auto created = std::make_unique<IniSection>();
      created->Name = section;
      // The unnamed section is always the first one.
      target = AddSection(std::move(created), section.empty());
    }
    for (auto& item : target->Items) {
      if (item.Key == key) {
        item.Value = value;
        item.Comment = stored;
        return IniOk;
      }
    }
    target->Items.push_back(IniItem{key, value, stored, {}});
    return IniOk;
  } catch (const std::bad_alloc&) {
    return Fail(IniOutOfMemory, "no enough memory!");
  }
}

IniResult IniDocument::SetInt(const std::string& section, const std::string& key, int32_t value) {
  // snprintf rather than std::to_string: the latter leaves a unique symbol
  // that keeps a module linking this library from unloading on Linux.
  char text[16];
  // Sixteen bytes hold the longest result, "-2147483648": eleven characters and the terminator.
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return SetValue(section, key, text, {});
}

IniResult IniDocument::SetBool(const std::string& section, const std::string& key, bool value) {
  return SetValue(section, key, value ? "true" : "false", {});
}
