#pragma once
// File paths held as 8-bit text in the system code page, converted to and
// from std::filesystem paths so that files open under the same names the
// Windows build's ANSI functions would use.
#include <filesystem>
#include <string>

namespace platform {
std::filesystem::path PathFromAnsi(const std::string& path);
std::string AnsiFromPath(const std::filesystem::path& path);
} // namespace platform
