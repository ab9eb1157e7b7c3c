#pragma once
// The few description-file values the batch mode needs.
#include <cstdint>
#include <string>

namespace probesim::exec {

struct McuMemories {
  uint32_t xramSize = 0;
  uint32_t codeSize = 0; // bytes
};

// spec is a description file (a path ending in .ini) or a model name looked up
// as KYRA_ICE/<MODEL>/<MODEL>.ini (then KYRA_ICE/V2/...) next to the program.
bool LoadMcuMemories(const std::string& spec, McuMemories& out, std::string* error);

} // namespace probesim::exec
