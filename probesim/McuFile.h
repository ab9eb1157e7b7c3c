#pragma once
#include <string>

#include "McuDescription.h"

namespace probesim {
// Finds the description file for --mcu: a path as given, or a model name
// looked up in KYRA_ICE/<MODEL>/<MODEL>.ini next to the program. Loads it
// into mcu and gives the model's name (the file name without ".ini").
bool LoadMcu(const std::string& mcuArg, McuDescription& mcu, std::string* modelName,
             std::string* error);
} // namespace probesim
