#include "platform/Environment.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <vector>

namespace platform {
// The process environment of Win32 (not the C runtime's copy), so that child
// programs and every module of the process see the same values.
std::optional<std::string> GetEnv(const char* name) {
  DWORD n = GetEnvironmentVariableA(name, nullptr, 0);
  if (n == 0)
    return std::nullopt;
  std::vector<char> buffer(n);
  DWORD got = GetEnvironmentVariableA(name, buffer.data(), n);
  return std::string(buffer.data(), got);
}
void SetEnv(const char* name, const std::string& value) {
  SetEnvironmentVariableA(name, value.c_str());
}
void UnsetEnv(const char* name) {
  SetEnvironmentVariableA(name, nullptr);
}
char EnvListSeparator() {
  return ';';
}
bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}
} // namespace platform
