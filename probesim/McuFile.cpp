/*
 * Resolves the --mcu argument to a description file and loads it. An argument containing a slash
 * or backslash, or ending in .ini, is tried only as the path itself. Any other argument is tried
 * as a model folder under KYRA_ICE beside the executable: first as typed, then upper-cased, each
 * in the main folder and then in its V2 folder. The first candidate that is a regular file and
 * loads successfully wins, and the V2 flag is worked out from where that file lies.
 */
#include "McuFile.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "driverconfig/McuFiles.h"
#include "platform/Module.h"

namespace probesim {

namespace fs = std::filesystem;

bool LoadMcu(const std::string& mcuArg, McuDescription& mcu, std::string* modelName,
             std::string* error, bool* servedByV2) {
  std::vector<fs::path> candidates;
  bool looksLikePath = mcuArg.find('/') != std::string::npos ||
                       mcuArg.find('\\') != std::string::npos ||
                       fs::path(mcuArg).extension() == ".ini";
  // A path-like argument yields exactly one candidate, so the error message below only adds the
  // searched folder for model names.
  if (looksLikePath) {
    candidates.push_back(fs::path(mcuArg));
  } else {
    fs::path support = fs::path(platform::ExecutablePath()).parent_path() / "KYRA_ICE";
    std::string upper = mcuArg;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    // The order is: typed name in the main folder, typed name in V2, upper-cased name in the main
    // folder, upper-cased name in V2. For "abc" that is KYRA_ICE/abc/abc.ini first and
    // KYRA_ICE/V2/ABC/ABC.ini last; an already upper-case name is simply tried twice.
    for (const std::string& name : {mcuArg, upper}) {
      candidates.push_back(support / name / (name + ".ini"));
      candidates.push_back(support / "V2" / name / (name + ".ini"));
    }
  }
  for (const auto& path : candidates) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
      continue;
    McuDescription loaded;
    // A file that exists but fails to load does not end the search; the next candidate, such as
    // the V2 copy, still gets its turn. The mcu argument is only overwritten after a load
    // succeeds.
    if (!LoadMcuDescriptionFile(path.string(), loaded))
      continue;
    mcu = loaded;
    *modelName = path.stem().string();
    if (servedByV2) {
      // The model is a V2 one when its file lies in the V2 folder, or when
      // the V2 folder next to it lists the model too.
      const fs::path models = path.parent_path().parent_path();
      const std::string name = path.stem().string();
      *servedByV2 = models.filename() == "V2" ||
                    fs::is_regular_file(models / "V2" / name / (name + ".ini"), ec);
    }
    return true;
  }
  *error = "no MCU description found for '" + mcuArg + "'";
  if (!looksLikePath)
    *error += " (looked in " + candidates.front().parent_path().parent_path().string() + ")";
  return false;
}

} // namespace probesim
