#include <cstring>

#include "driverconfig/DriverConfig.h"
#include "driverconfig/McuFiles.h"
#include "inifile/IniDocument.h"
#include "platform/Module.h"

namespace {
const char* const kSection = "McuInfo";

// Keywords are compared exactly; anything unknown counts as flash.
int32_t MemoryType(const std::string& text) {
  if (text == "MTP")
    return MemMtp;
  if (text == "NOEXIST")
    return MemNone;
  return MemFlash;
}
} // namespace

uint32_t ParseHexText(const std::string& text) {
  // Description values are short; a longer text is read up to its 31st
  // character, as far as a 32-byte buffer holds it.
  const std::string limited = text.substr(0, 31);
  static const char kDigits[] = "0123456789ABCDEF";
  std::string upper;
  for (char c : limited)
    upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  size_t start = upper.compare(0, 2, "0X") == 0 ? 2 : 0;
  uint32_t value = 0;
  for (size_t i = start; i < upper.size(); ++i) {
    const char* digit = upper[i] ? std::strchr(kDigits, upper[i]) : nullptr;
    if (digit)
      value = value * 16 + static_cast<uint32_t>(digit - kDigits);
  }
  return value;
}

std::string McuDescriptionPath(const std::string& name) {
  const char sep = platform::PathSeparator();
  return GetDriverFolder() + "KYRA_ICE" + sep + name + sep + name + ".ini";
}

bool LoadMcuDescriptionFile(const std::string& path, McuDescription& mcu) {
  IniDocument doc;
  // A parse error ends loading early; the keys read before it still count.
  if (doc.Load(path) == IniOpenFailed)
    return false;

  // The texts below are shared on purpose: a missing OptionType repeats
  // CodeType, a missing ProgID repeats DebugID, and a missing RomDefaultValue
  // repeats the last identifier read.
  std::string typeText;
  doc.GetValue(kSection, "CodeType", typeText);
  mcu.CodeType = MemoryType(typeText);
  doc.GetValue(kSection, "OptionType", typeText);
  mcu.OptionType = MemoryType(typeText);

  std::string hexText;
  doc.GetValue(kSection, "DebugID", hexText);
  mcu.DebugID = static_cast<int32_t>(ParseHexText(hexText));
  doc.GetValue(kSection, "ProgID", hexText);
  mcu.ProgID = static_cast<int32_t>(ParseHexText(hexText));

  doc.GetInt(kSection, "BpNum", mcu.BpNum);

  std::string align;
  doc.GetValue(kSection, "AlignMode", align);
  if (align == "byte")
    mcu.AlignMode = AlignByte;
  else if (align == "halfword")
    mcu.AlignMode = AlignHalfword;
  else if (align == "word")
    mcu.AlignMode = AlignWord;

  doc.GetInt(kSection, "SectionSize", mcu.SectionSize);
  doc.GetInt(kSection, "XramSize", mcu.XramSize);
  int32_t codeKiB = 0;
  doc.GetInt(kSection, "CodeSize", codeKiB);
  mcu.CodeSize = static_cast<int32_t>(static_cast<uint32_t>(codeKiB) << 10);
  doc.GetInt(kSection, "OptionSize", mcu.OptionSize);
  doc.GetInt(kSection, "EepromSize", mcu.EepromSize);

  doc.GetValue(kSection, "RomDefaultValue", hexText);
  mcu.RomDefaultValue = static_cast<int32_t>(ParseHexText(hexText));
  return true;
}

bool LoadMcuDescription(const std::string& name) {
  return LoadMcuDescriptionFile(McuDescriptionPath(name), GlobalDriverConfig().Mcu);
}
