/*
 * Reads a program file into address segments and finds the map and .cdb files that share its name.
 * LoadProgramFile splits an optional @ADDRESS off the source. It then reads Intel HEX by
 * extension, or else a raw binary placed at that address. *program is assigned only once every
 * step has succeeded.
 */
#include "ProgramFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Location.h"
#include "platform/FilePath.h"

namespace uvhost {

size_t ProgramFile::ByteCount() const {
  size_t total = 0;
  for (const auto& segment : segments)
    total += segment.bytes.size();
  return total;
}

namespace {
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}
} // namespace

bool LoadProgramFile(const std::string& source, ProgramFile* program, std::string* error) {
  namespace fs = std::filesystem;
  std::string path = source;
  std::optional<uint32_t> at;
  size_t sign = source.rfind('@');
  // A '@' followed by anything but a number belongs to the path.
  if (sign != std::string::npos && sign > 0) {
    at = ParseNumber(source.substr(sign + 1));
    if (at)
      path = source.substr(0, sign);
  }
  fs::path file = platform::PathFromAnsi(path);
  // Extensions match case-insensitively, so APP.HEX is read as Intel HEX.
  std::string extension = Lower(file.extension().string());
  bool hex = extension == ".hex" || extension == ".ihx" || extension == ".ihex";
  ProgramFile loaded;
  loaded.path = path;
  if (hex) {
    if (at) {
      *error = "an Intel HEX file carries its own addresses ('@' is for binary files)";
      return false;
    }
    hexfile::HexImage image = hexfile::ReadIntelHexFile(path);
    if (!image.ok) {
      *error = path + ": " + image.Describe();
      return false;
    }
    loaded.segments = std::move(image.segments);
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      *error = "cannot open " + path;
      return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    uint32_t address = at.value_or(0);
    // Checked in 64 bits: a 0x100-byte file at 0xFFFF00 ends exactly at 16 MiB and passes, while
    // one byte more fails.
    if (uint64_t(address) + bytes.size() > hexfile::kSixteenMiB) {
      *error = path + ": the image runs beyond 16 MiB";
      return false;
    }
    // An empty binary loads with no segments.
    if (!bytes.empty())
      loaded.segments.push_back({address, std::move(bytes)});
  }
  // Filesystem errors are ignored, so a neighbour that cannot be checked counts as absent.
  std::error_code ignored;
  fs::path map = file;
  map.replace_extension(".map");
  if (fs::is_regular_file(map, ignored))
    loaded.mapPath = platform::AnsiFromPath(map);
  fs::path cdb = file;
  cdb.replace_extension(".cdb");
  if (fs::is_regular_file(cdb, ignored))
    loaded.cdbPath = platform::AnsiFromPath(cdb);
  *program = std::move(loaded);
  return true;
}

} // namespace uvhost
