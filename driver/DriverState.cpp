/*
 * Holds the driver's single state record as a function-local static, created on its first call.
 */
#include "DriverState.h"

#include <cstring>

namespace vantor {

std::string ProbeInfo::VersionText() const {
  // strnlen keeps the text within the 32-byte field when no NUL is present.
  return std::string(versionText, strnlen(versionText, sizeof versionText));
}

DriverState& State() {
  static DriverState state;
  return state;
}

} // namespace vantor
