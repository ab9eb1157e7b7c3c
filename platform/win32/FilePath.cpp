/*
 * Converts between ANSI-encoded strings and filesystem paths through their wide-character form.
 */
#include "platform/FilePath.h"

#include "platform/Text.h"

namespace platform {
std::filesystem::path PathFromAnsi(const std::string& path) {
  return std::filesystem::path(AnsiToWide(path));
}

std::string AnsiFromPath(const std::filesystem::path& path) {
  return WideToAnsi(path.native());
}
} // namespace platform
