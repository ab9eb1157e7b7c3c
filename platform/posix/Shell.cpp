/*
 * No desktop shell here, so opening a file always fails.
 */
#include "platform/Shell.h"

namespace platform {
bool ShellOpen(const std::string&) {
  return false;
}
} // namespace platform
