/*
 * Helpers shared by the fakes. Log appends one line per call to the file named by PROBEX_FAKE_LOG,
 * reopening it each time, and logs nothing while the variable is unset. Env returns empty for an
 * unset variable.
 */
#include "FakeLog.h"

#include <cstdio>
#include <fstream>

#include "platform/Environment.h"

namespace fake {

void Log(const std::string& line) {
  std::string path = Env("PROBEX_FAKE_LOG");
  if (path.empty())
    return;
  std::ofstream out(path, std::ios::app | std::ios::binary);
  out << line << "\n";
}

std::string Env(const char* name) {
  return platform::GetEnv(name).value_or("");
}

std::string Hex(uint32_t value, int width) {
  char text[16];
  // Lower-case hex, zero-padded to width: Hex(0x1a, 4) gives "001a".
  std::snprintf(text, sizeof text, "%0*x", width, static_cast<unsigned>(value));
  return text;
}

std::string HexBytes(const uint8_t* bytes, uint32_t count) {
  std::string text;
  for (uint32_t i = 0; i < count; ++i) {
    if (i)
      text += ' ';
    text += Hex(bytes[i]);
  }
  return text;
}

} // namespace fake
