#pragma once
// Program files for the batch mode: Intel HEX (.hex, .ihx) or raw binary.
#include <cstdint>
#include <string>
#include <vector>

namespace probesim::exec {

// Fills image (already sized to the code memory, erased) from the file.
// False with a reason in *error when the file cannot be read, a HEX record is
// malformed or its checksum is wrong, or data falls outside the image.
bool LoadProgram(const std::string& path, std::vector<uint8_t>& image, std::string* error);

// Parses Intel HEX text into image (same rules as LoadProgram).
bool ParseIntelHex(const std::string& text, std::vector<uint8_t>& image, std::string* error);

} // namespace probesim::exec
