/*
 * Reads the clock choice from the given option file, falling back to the current directory's file
 * only when the key is absent.
 */
#include "tipdialog/OptionFile.h"

#include "inifile/IniDocument.h"

namespace tipdialog {

const char* const kCurrentDirectoryOptionFile = ".//KyraM4E.ini";

std::string OptionFileIn(const std::string& folder) {
  return folder + "//KyraM4E.ini";
}

int32_t StoredClock(const IniDocument& options) {
  int32_t clk = 0;
  if (options.GetInt("option", "clk", clk) == IniOk)
    return clk;
  IniDocument earlier;
  earlier.Load(kCurrentDirectoryOptionFile);
  earlier.GetInt("option", "clk", clk);
  return clk;
}

} // namespace tipdialog
