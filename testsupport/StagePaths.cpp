/*
 * Builds test paths from the stage and source folders fixed at compile time, adding the platform's
 * separator and file suffixes, and reads and writes whole files in binary mode.
 */
#include "StagePaths.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/Module.h"

namespace testsupport {

std::string StageDir() {
  return PROBEX_STAGE_DIR;
}
std::string SourceDir() {
  return PROBEX_SOURCE_DIR;
}

std::string Join(const std::string& a, const std::string& b) {
  if (a.empty())
    return b;
  char sep = platform::PathSeparator();
  // A trailing '/' counts as a separator too, so Join("a/", "b") gives "a/b" without doubling it.
  if (a.back() == sep || a.back() == '/')
    return a + b;
  return a + sep + b;
}

std::string StagedModule(const std::string& baseName, const std::string& subfolder) {
  std::string dir = subfolder.empty() ? StageDir() : Join(StageDir(), subfolder);
  return Join(dir, baseName + platform::ModuleSuffix());
}

std::string StagedProgram(const std::string& baseName) {
  return Join(StageDir(), baseName + platform::ProgramSuffix());
}

std::string MakeTempDir(const std::string& tag) {
  static std::atomic<unsigned> counter{0};
  // The time stamp and a per-process counter make each folder name new, so two calls in the same
  // tick still differ.
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  auto dir = std::filesystem::temp_directory_path() /
             ("probex-" + tag + "-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(dir);
  return dir.string();
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace testsupport
