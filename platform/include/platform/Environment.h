#pragma once
#include <optional>
#include <string>

namespace platform {
std::optional<std::string> GetEnv(const char* name);
void SetEnv(const char* name, const std::string& value);
void UnsetEnv(const char* name);
// Separator of list-valued variables such as PROBEX_VIRTUAL (';' or ':').
char EnvListSeparator();
// True when standard error is an interactive terminal.
bool StderrIsTerminal();
} // namespace platform
