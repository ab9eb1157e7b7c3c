/*
 * Finds an MCU description file from a path or a model name. From its [McuInfo] section it reads
 * the XDATA size and the code size, the latter given in KiB. Lines are trimmed first. Blank lines,
 * ';' or '#' comments, lines outside [McuInfo] and lines without '=' are skipped.
 */
#include "McuMemories.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "platform/Module.h"

namespace probesim::exec {
namespace {

std::string Trim(std::string s) {
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}

// Any slash or backslash makes spec a path; otherwise only a case-insensitive ".ini" ending does,
// so "mcu.INI" is a file and "AB" is a model name.
bool IsIniPath(const std::string& spec) {
  if (spec.find('/') != std::string::npos || spec.find('\\') != std::string::npos)
    return true;
  if (spec.size() < 4)
    return false;
  std::string tail = spec.substr(spec.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), ::tolower);
  return tail == ".ini";
}

// Reads leading digits only: "64K" gives 64, and an empty or non-numeric value gives 0.
uint32_t Decimal(const std::string& text) {
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      break;
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  return v;
}

} // namespace

bool LoadMcuMemories(const std::string& spec, McuMemories& out, std::string* error) {
  namespace fs = std::filesystem;
  fs::path file;
  if (IsIniPath(spec)) {
    file = spec;
  } else {
    fs::path support = fs::path(platform::ExecutablePath()).parent_path() / "KYRA_ICE";
    file = support / spec / (spec + ".ini");
    std::error_code ec;
    // A model missing from KYRA_ICE/<MODEL> is looked for under KYRA_ICE/V2; a failed existence
    // check counts as missing.
    if (!fs::exists(file, ec))
      file = support / "V2" / spec / (spec + ".ini");
  }
  std::ifstream in(file);
  if (!in) {
    *error = "cannot open MCU description " + file.string();
    return false;
  }
  std::string line, section;
  McuMemories m;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#')
      continue;
    if (line.front() == '[') {
      // The section name is whatever lies between '[' and ']', trimmed.
      section = Trim(line.substr(1, line.find(']') - 1));
      continue;
    }
    auto eq = line.find('=');
    if (section != "McuInfo" || eq == std::string::npos)
      continue;
    std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    // CodeSize is in KiB, so 16 becomes 16384 bytes; missing keys stay 0 and a repeated key keeps
    // its last value.
    if (key == "XramSize")
      m.xramSize = Decimal(value);
    else if (key == "CodeSize")
      m.codeSize = Decimal(value) << 10;
  }
  // out is replaced whole, and only on success.
  out = m;
  return true;
}

} // namespace probesim::exec
