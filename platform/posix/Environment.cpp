/*
 * Thin wrappers over the POSIX environment and terminal calls; GetEnv copies the value so it
 * outlives later changes, and SetEnv always overwrites.
 */
#include "platform/Environment.h"

#include <unistd.h>

#include <cstdlib>

namespace platform {
std::optional<std::string> GetEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value)
    return std::nullopt;
  return std::string(value);
}
void SetEnv(const char* name, const std::string& value) {
  setenv(name, value.c_str(), 1);
}
void UnsetEnv(const char* name) {
  unsetenv(name);
}
char EnvListSeparator() {
  return ':';
}
bool StderrIsTerminal() {
  return isatty(STDERR_FILENO) == 1;
}
} // namespace platform
