#pragma once
// An INI file held in memory in file order, with the comment lines above
// headers and keys and the comments at the right end of lines, so that a file
// can be loaded, changed and written back with its comments in place.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Result codes of the document's operations. Code 1 is not used.
enum IniResult : int32_t {
  IniOk = 0,
  IniUnclosedSection = 2,
  IniEmptySectionName = 3,
  IniDuplicateSection = 4,
  IniBadLine = 5,
  IniOpenFailed = 6,
  IniOutOfMemory = 7,
  IniKeyNotFound = 8,
  IniSectionNotFound = 9,
};

struct IniItem {
  std::string Key;
  std::string Value;
  std::string Comment;      // comment and blank lines above the key, each ending in '\n'
  std::string RightComment; // text after the marker on the key line, trimmed
};

struct IniSection {
  std::string Name;         // empty for the keys written before the first header
  std::string Comment;      // comment and blank lines above the header, each ending in '\n'
  std::string RightComment; // text after the marker on the header line, trimmed
  std::vector<IniItem> Items;
};

class IniDocument {
public:
  IniDocument();
  ~IniDocument();
  IniDocument(const IniDocument&) = delete;
  IniDocument& operator=(const IniDocument&) = delete;
  IniDocument(IniDocument&&) noexcept = default;
  IniDocument& operator=(IniDocument&&) noexcept = default;

  // Replaces the content by the file's. Reading stops at the first bad line;
  // what was read before it stays, and the lines from there on (with the
  // comment lines just above the bad one) are kept as UnreadText().
  IniResult Load(const std::string& path);
  // Writes the document (CR LF line breaks) in one piece, followed by the
  // unread text as it stood, so a save never drops lines a load could not
  // read. Always IniOk: a file that cannot be written is left alone and only
  // noted in LastError().
  IniResult SaveAs(const std::string& path);

  // Lookups act on the first item with the key; outputs are written only on success.
  IniResult GetValue(const std::string& section, const std::string& key, std::string& value) const;
  IniResult GetValueAndComment(const std::string& section, const std::string& key,
                               std::string& value, std::string& comment) const;
  // Decimal conversion of the value; 0 when the key is missing. Always written.
  IniResult GetInt(const std::string& section, const std::string& key, int32_t& value) const;
  // "true"/"1" and "false"/"0" in any letter case; anything else leaves the flag unchanged.
  IniResult GetBool(const std::string& section, const std::string& key, bool& value) const;

  // Replaces the first item with the key (value and comment block; an empty
  // comment removes the block) or appends one; creates a missing section
  // (after the sections read, before any unread text).
  IniResult SetValue(const std::string& section, const std::string& key, const std::string& value,
                     const std::string& comment);
  IniResult SetInt(const std::string& section, const std::string& key, int32_t value);
  IniResult SetBool(const std::string& section, const std::string& key, bool value);

  // Sections are found through an index by name: a section's name must not be
  // changed through the returned pointer.
  IniSection* FindSection(const std::string& name);
  const IniSection* FindSection(const std::string& name) const;
  const std::vector<std::unique_ptr<IniSection>>& Sections() const { return sections_; }

  // The part of the last loaded file that Load could not read, line breaks as
  // '\n'; empty when the whole file was read.
  const std::string& UnreadText() const { return unread_; }

  // Empties the document (unread text included) and forgets the file name.
  void Release();

  const std::string& FileName() const { return fileName_; }
  const std::string& CommentMarker() const { return commentMarker_; }
  // Message of the most recent failure; never cleared.
  const std::string& LastError() const { return lastError_; }

private:
  IniResult Fail(IniResult code, std::string message) const;
  IniResult ParseHeader(const std::string& content, std::string& pendingComment,
                        std::string& pendingRightComment, IniSection*& current);
  IniResult ParseKeyLine(const std::string& content, std::string& pendingComment,
                         std::string& pendingRightComment, IniSection& current);
  std::string BuildText() const;
  IniSection* AddSection(std::unique_ptr<IniSection> section, bool first);

  std::vector<std::unique_ptr<IniSection>> sections_;
  std::unordered_map<std::string, IniSection*> index_; // name -> section, for linear loads
  std::string unread_;
  std::string fileName_;
  std::string commentMarker_;
  mutable std::string lastError_;
};
