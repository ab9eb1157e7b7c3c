#pragma once
// Message boxes answered without being shown: while a MessageBoxLog lives,
// PROBEX_MSGBOX_LOG names its file, and the boxes shown so far are read back
// as "caption<TAB>text" lines.
#include <string>

#include "StagePaths.h"
#include "TextLines.h"
#include "platform/Environment.h"

namespace testsupport {

class MessageBoxLog {
public:
  // The log is the file boxes.txt in folder.
  explicit MessageBoxLog(const std::string& folder) : path_(Join(folder, "boxes.txt")) {
    platform::SetEnv("PROBEX_MSGBOX_LOG", path_);
  }
  ~MessageBoxLog() { platform::UnsetEnv("PROBEX_MSGBOX_LOG"); }
  MessageBoxLog(const MessageBoxLog&) = delete;
  MessageBoxLog& operator=(const MessageBoxLog&) = delete;

  const std::string& Path() const { return path_; }
  Lines Boxes() const { return SplitLines(ReadFile(path_)); }
  // The boxes so far; the next call sees only later ones.
  Lines Take() {
    Lines boxes = Boxes();
    WriteFile(path_, "");
    return boxes;
  }

private:
  std::string path_;
};

} // namespace testsupport
