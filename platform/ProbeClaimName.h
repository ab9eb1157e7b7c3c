#pragma once
// The system-wide name of a probe's claim: the same path always gives the
// same name, within the length limits of both systems' object names.
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

inline std::string ProbeClaimName(const std::string& path) {
  // FNV-1a, 64 bits: paths are short and collisions only make a probe look busy.
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : path) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[48];
  std::snprintf(name, sizeof name, "probex-claim-%016llx", static_cast<unsigned long long>(hash));
  return name;
}

} // namespace platform
