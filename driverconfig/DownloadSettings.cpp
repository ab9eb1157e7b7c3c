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
// The keys of section Option, in the order a new file lists them: each an
// integer or a flag of the record.
struct SettingKey {
  const char* name;
  int32_t FlashDownloadSettings::*number;
  bool FlashDownloadSettings::*flag;
};
constexpr SettingKey kKeys[] = {
    {"VDD", &FlashDownloadSettings::VDD, nullptr},
    {"Erase_Full_Chip", nullptr, &FlashDownloadSettings::Erase_Full_Chip},
    {"Erase_Sectios", nullptr, &FlashDownloadSettings::Erase_Sectios},
    {"Do_Not_Erase", nullptr, &FlashDownloadSettings::Do_Not_Erase},
    {"Erase_Full_Eeprom", nullptr, &FlashDownloadSettings::Erase_Full_Eeprom},
    {"EEDo_Not_Erase", nullptr, &FlashDownloadSettings::EEDo_Not_Erase},
    {"Program", nullptr, &FlashDownloadSettings::Program},
    {"Verify", nullptr, &FlashDownloadSettings::Verify},
    {"Reset_and_Run", nullptr, &FlashDownloadSettings::Reset_and_Run},
    {"Clkfrequency", &FlashDownloadSettings::Clkfrequency, nullptr},
    {"Info_enable", nullptr, &FlashDownloadSettings::Info_enable},
};
} // namespace

bool ReadSettings(FlashDownloadSettings& s) {
  IniDocument doc;
  if (doc.Load(JoinPath({".", kFolder, kFile})) == IniOpenFailed)
    return WriteSettings(s) == IniOk;
  // A missing integer reads as 0; a missing or unknown flag keeps its value.
  for (const SettingKey& key : kKeys) {
    if (key.number)
      doc.GetInt(kSection, key.name, s.*key.number);
    else
      doc.GetBool(kSection, key.name, s.*key.flag);
  }
  return true;
}

IniResult WriteSettings(const FlashDownloadSettings& s) {
  // Loading first keeps the file's other sections, keys and comments.
  IniDocument doc;
  const IniResult loaded = doc.Load(JoinPath({kFolder, kFile}));
  for (const SettingKey& key : kKeys) {
    if (key.number)
      doc.SetInt(kSection, key.name, s.*key.number);
    else
      doc.SetBool(kSection, key.name, s.*key.flag);
  }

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
