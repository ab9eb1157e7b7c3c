#pragma once
// Stand-ins for Hidwire and Packwright that the programming API's tests put
// next to a copy of Progapi. Every call they receive is appended as one line
// to the file named by PROBEX_FAKE_LOG; their answers are steered through
// environment variables read at each call:
//   PROBEX_FAKE_FAIL       command codes (hex, comma separated) whose requests fail
//   PROBEX_FAKE_REPLY      reply bytes for ReadCmd_bytes, hex ("12345678")
//   PROBEX_FAKE_LASTERROR  the request module's GetLastError (decimal)
//   PROBEX_FAKE_OPEN       "fail": OpenLLDevice fails
//   PROBEX_FAKE_BIND       "fail": Request_DeviceInit fails
#include <cstdint>
#include <string>

namespace fake {

void Log(const std::string& line);
std::string Env(const char* name);
std::string Hex(uint32_t value, int width = 2);
std::string HexBytes(const uint8_t* bytes, uint32_t count);

} // namespace fake
