// The chip extension plug-in. One source, two builds: KyraM3 (identifier from
// its file, clock choice to the host) and KyraM4 (fixed identifier "KC01",
// the tip can be switched off).
#include <cstdint>
#include <new>
#include <string>

#include "ChipFilter.h"
#include "ModuleExport.h"
#include "TipDialog.h"
#include "driverconfig/McuFiles.h"
#include "inifile/IniDocument.h"
#include "platform/MessageBox.h"
#include "platform/Module.h"
#include "platform/Text.h"
#include "platform/WideMessageBox.h"
#include "tipdialog/OptionFile.h"

#if !defined(CHIPEXT_NAME) || !defined(CHIPEXT_M3)
#error "the build names the plug-in (CHIPEXT_NAME) and its kind (CHIPEXT_M3 1 or 0)"
#endif

namespace {

// "库文件不正确" (the library file is not correct) and "警告" (warning), in
// the simplified-Chinese code page.
const char kWrongLibraryGbk[] = "\xBF\xE2\xCE\xC4\xBC\xFE\xB2\xBB\xD5\xFD\xC8\xB7";
const char kWarningGbk[] = "\xBE\xAF\xB8\xE6";

// The folder of this plug-in, ending with the separator; empty when the
// module cannot be found under its deployed name.
std::string PluginFolder() {
  const std::string fileName = std::string(CHIPEXT_NAME) + platform::ModuleSuffix();
  const std::string path = platform::LoadedModulePath(fileName);
  // The name must be the path's file name (exact case); a folder of the same
  // name further up does not count.
  if (path.size() < fileName.size() ||
      path.compare(path.size() - fileName.size(), fileName.size(), fileName) != 0)
    return {};
  return path.substr(0, path.size() - fileName.size());
}

void ShowTip(const std::string& folder) {
  platform::Module tip(folder + "KyraC1Tip" + platform::ModuleSuffix());
  if (!tip) {
    platform::ShowMessageBox("WARNING", "Can't find library file \n", platform::kMbOkCancel);
    return;
  }
  auto show = tip.Export<ShowDialogFn>("ShowDialog");
  auto free = tip.Export<FreeDialogFn>("FreeDialog");
  if (!show) {
    // Converted explicitly: the system code page need not be Chinese.
    platform::ShowWideMessageBox(platform::GbkToWide(kWarningGbk),
                                 platform::GbkToWide(kWrongLibraryGbk), platform::kMbOkCancel);
  } else {
    void* dialog = show();
    if (free)
      free(dialog);
  }
}

bool FirstChipId(void* data, uint32_t& id) {
  const auto* range = static_cast<const ChipRecordRange*>(data);
  if (!range || !range->first || range->first == range->last)
    return false;
  const uint8_t* bytes = range->first + kChipIdOffset;
  id = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
       uint32_t{bytes[3]};
  return true;
}

void ChipCheck(void* data) {
  uint32_t id = 0;
  if (!FirstChipId(data, id))
    return;
  const std::string folder = PluginFolder();
#if CHIPEXT_M3
  IniDocument ids;
  ids.Load(folder + "//KyraM3.ini");
  std::string wanted;
  ids.GetValue("ID", "ID1", wanted);
  ids.SaveAs(ids.FileName());
  if (ParseHexText(wanted) != id)
    return;
  IniDocument options;
  options.Load(tipdialog::OptionFileIn(folder));
  options.SaveAs(options.FileName());
#else
  if (id != ((uint32_t{'K'} << 24) | (uint32_t{'C'} << 16) | (uint32_t{'0'} << 8) | '1'))
    return;
  // Read and written back in the library's format (created empty when missing).
  IniDocument options;
  options.Load(".//KyraM4E.ini");
  int32_t showAgain = 0;
  options.GetInt("option", "showagain", showAgain);
  options.SaveAs(options.FileName());
  if (showAgain != 0)
    return;
#endif
  ShowTip(folder);
}

void ClockChoice([[maybe_unused]] void* data) {
#if CHIPEXT_M3
  const auto* reply = static_cast<const ClockChoiceReply*>(data);
  // The file the tip (loaded from the plug-in folder) stores the choice in.
  IniDocument options;
  options.Load(tipdialog::OptionFileIn(PluginFolder()));
  const int32_t clk = tipdialog::StoredClock(options);
  options.SaveAs(options.FileName());
  if (reply && reply->words)
    reply->words[1] = static_cast<uint16_t>(clk);
#endif
}

class Templete final : public Filter {
public:
  void PROBEX_THISCALL HandleEvent(void* data, int32_t code) override {
    if (code == kEventChipCheck)
      ChipCheck(data);
    else if (code == kEventClockChoice)
      ClockChoice(data);
  }
};

Templete* object = nullptr;

} // namespace

PROBEX_EXPORT Filter* CreateObject() {
  // A previous object is the host's to free; it is only forgotten here.
  object = new (std::nothrow) Templete;
  return object;
}

PROBEX_EXPORT void FreeObject() {
  delete object;
  object = nullptr;
}

PROBEX_EXPORT_TYPE(CreateObject, CreateObjectFn);
PROBEX_EXPORT_TYPE(FreeObject, FreeObjectFn);
