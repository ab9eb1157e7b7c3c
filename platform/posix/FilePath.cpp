#include "platform/FilePath.h"

namespace platform {
// Linux paths are byte strings already; no conversion.
std::filesystem::path PathFromAnsi(const std::string& path) {
  return std::filesystem::path(path);
}

std::string AnsiFromPath(const std::filesystem::path& path) {
  return path.native();
}
} // namespace platform
