#pragma once
#include <string>

#include "McuDescription.h"

namespace probesim {
// Finds the description file for --mcu: a path as given, or a model name
// looked up in KYRA_ICE/<MODEL>/<MODEL>.ini next to the program. Loads it
// into mcu and gives the model's name (the file name without ".ini").
// servedByV2 (optional) tells whether the file lies in a V2 model folder, the
// models the previous probe generation serves.
bool LoadMcu(const std::string& mcuArg, McuDescription& mcu, std::string* modelName,
             std::string* error, bool* servedByV2 = nullptr);
} // namespace probesim
