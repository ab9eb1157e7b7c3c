#include "driverconfig/DownloadSettings.h"

#include <filesystem>
#include <initializer_list>
#include <system_error>

#include "driverconfig/DriverConfig.h"
#include "platform/FilePath.h"
#include "platform/Module.h"

namespace {
const char* const kSection = "Option";
const char* const kFolder = "Vantor";
const char* const kFile = "DebugSettings.ini";

std::string JoinPath(std::initializer_list<std::string> parts) {
  std::string path;
  for (const auto& part : parts) {
    if (!path.empty())
      path += platform::PathSeparator();
    path += part;
  }
  return path;
}
} // namespace

bool ReadSettings(FlashDownloadSettings& s) {
  IniDocument doc;
  if (doc.Load(JoinPath({".", kFolder, kFile})) == IniOpenFailed)
    return WriteSettings(s) == IniOk;
  // A missing integer reads as 0; a missing or unknown flag keeps its value.
  doc.GetInt(kSection, "VDD", s.VDD);
  doc.GetBool(kSection, "Erase_Full_Chip", s.Erase_Full_Chip);
  doc.GetBool(kSection, "Erase_Sectios", s.Erase_Sectios);
  doc.GetBool(kSection, "Do_Not_Erase", s.Do_Not_Erase);
  doc.GetBool(kSection, "Erase_Full_Eeprom", s.Erase_Full_Eeprom);
  doc.GetBool(kSection, "EEDo_Not_Erase", s.EEDo_Not_Erase);
  doc.GetBool(kSection, "Program", s.Program);
  doc.GetBool(kSection, "Verify", s.Verify);
  doc.GetBool(kSection, "Reset_and_Run", s.Reset_and_Run);
  doc.GetInt(kSection, "Clkfrequency", s.Clkfrequency);
  doc.GetBool(kSection, "Info_enable", s.Info_enable);
  return true;
}

IniResult WriteSettings(const FlashDownloadSettings& s) {
  // Loading first keeps the file's other sections, keys and comments.
  IniDocument doc;
  const IniResult loaded = doc.Load(JoinPath({kFolder, kFile}));
  doc.SetInt(kSection, "VDD", s.VDD);
  doc.SetBool(kSection, "Erase_Full_Chip", s.Erase_Full_Chip);
  doc.SetBool(kSection, "Erase_Sectios", s.Erase_Sectios);
  doc.SetBool(kSection, "Do_Not_Erase", s.Do_Not_Erase);
  doc.SetBool(kSection, "Erase_Full_Eeprom", s.Erase_Full_Eeprom);
  doc.SetBool(kSection, "EEDo_Not_Erase", s.EEDo_Not_Erase);
  doc.SetBool(kSection, "Do_Not_Erase", s.Do_Not_Erase);
  doc.SetBool(kSection, "Program", s.Program);
  doc.SetBool(kSection, "Verify", s.Verify);
  doc.SetBool(kSection, "Reset_and_Run", s.Reset_and_Run);
  doc.SetInt(kSection, "Clkfrequency", s.Clkfrequency);
  doc.SetBool(kSection, "Info_enable", s.Info_enable);

  if (loaded != IniOpenFailed)
    return doc.SaveAs(doc.FileName());

  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  if (error)
    return IniOk; // nowhere to write; an unwritable file is not reported
  const std::string folder = JoinPath({platform::AnsiFromPath(current), kFolder});
  // An existing folder, or one that cannot be made, shows up at SaveAs.
  std::filesystem::create_directory(platform::PathFromAnsi(folder), error);
  return doc.SaveAs(JoinPath({folder, kFile}));
}

bool ReadSettings() {
  return ReadSettings(GlobalDriverConfig().Settings);
}

IniResult WriteSettings() {
  return WriteSettings(GlobalDriverConfig().Settings);
}
