#pragma once
// Starting a file the way the desktop does.
#include <string>

namespace platform {
// Opens the file with the shell's "open" operation: no parameters, no working
// folder, shown normally. True when the shell reports success; always false
// on builds without a desktop shell.
bool ShellOpen(const std::string& path);
} // namespace platform
