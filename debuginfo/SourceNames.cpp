#include "debuginfo/SourceNames.h"

#include <system_error>

namespace debuginfo {

std::string RecordedSourceName(std::string_view path) {
  // Either separator: a Windows path may reach a Linux build and back.
  const auto slash = path.find_last_of("/\\");
  std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (auto& c : name) {
    if (c == '-' || c == ' ')
      c = '_';
  }
  return name;
}

std::optional<std::filesystem::path>
FindSourceFile(std::string_view recorded, const std::vector<std::filesystem::path>& dirs) {
  for (const auto& dir : dirs) {
    std::error_code ec;
    // The name as recorded first: the usual case needs no folder listing.
    const auto direct = dir / std::filesystem::path(std::string(recorded));
    if (std::filesystem::is_regular_file(direct, ec))
      return direct;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec) && RecordedSourceName(it->path().filename().string()) == recorded)
        return it->path();
    }
  }
  return std::nullopt;
}

} // namespace debuginfo
