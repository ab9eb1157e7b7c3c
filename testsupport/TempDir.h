#pragma once
// A fresh folder for one test, removed with everything in it when the test
// is done.
#include <filesystem>
#include <string>

#include "StagePaths.h"
#include "platform/FilePath.h"

namespace testsupport {

class TempDir {
public:
  explicit TempDir(const std::string& tag) : path_(MakeTempDir(tag)) {}
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(platform::PathFromAnsi(path_), ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // A path inside the folder.
  std::string File(const std::string& name) const { return Join(path_, name); }

private:
  std::string path_;
};

} // namespace testsupport
