#pragma once
// The program the host downloads: Intel HEX (.hex, .ihx, .ihex) or a raw
// binary placed at an address ("app.bin@0x1000"), the SDCC map file beside
// it for symbols and the .cdb of sdcc --debug for C functions and lines.
#include <string>
#include <vector>

#include "hexfile/IntelHex.h"

namespace uvhost {

struct ProgramFile {
  std::string path;
  std::vector<hexfile::Segment> segments;
  std::string mapPath; // the .map beside the program, when there is one
  std::string cdbPath; // the .cdb beside the program, when there is one
  size_t ByteCount() const;
};

// source: PATH or PATH@ADDRESS (binary files only). False with a message.
bool LoadProgramFile(const std::string& source, ProgramFile* program, std::string* error);

} // namespace uvhost
