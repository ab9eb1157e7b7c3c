#pragma once
// Program files for the batch mode: Intel HEX (.hex, .ihx), read by the
// tree's one HEX reader, or raw binary.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace probesim::exec {

// Fills image (already sized to the code memory, erased) from the file.
// False with a reason in *error when the file cannot be read, the HEX reader
// refuses it, or data falls outside the image.
bool LoadProgram(const std::string& path, std::vector<uint8_t>& image, std::string* error);

// Lays an Intel HEX program into image: the bytes of its records at their
// addresses, the rest untouched. False with the reader's "line N: ..." in
// *error when it refuses the text or a byte lies at or beyond image.size().
bool PlaceIntelHex(std::string_view text, std::vector<uint8_t>& image, std::string* error);

} // namespace probesim::exec
