#pragma once
// SDCC records a source file by its base name only, with '-' and blanks
// turned into '_' ("my file-1.c" is recorded "my_file_1.c"). These map real
// paths to recorded names and back. Two sources of one base name in different
// folders cannot be told apart: the first match wins.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace debuginfo {

// The name SDCC records for a source path: its base name, '-' and blanks as '_'.
std::string RecordedSourceName(std::string_view path);

// The first file in `dirs` (not their subfolders) whose recorded name is
// `recorded`; none when no folder holds one.
std::optional<std::filesystem::path> FindSourceFile(std::string_view recorded,
                                                    const std::vector<std::filesystem::path>& dirs);

} // namespace debuginfo
