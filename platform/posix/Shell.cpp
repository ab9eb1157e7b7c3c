#include "platform/Shell.h"

namespace platform {
bool ShellOpenReported(const std::string&) {
  return false;
}
} // namespace platform
