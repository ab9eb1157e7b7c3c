/*
 * Fills the code image and runs a download. ClearImages resets the code and EEPROM images,
 * LoadCode writes blocks into the code image, and Download runs the full or simple sequence under
 * the progress dialog. LastFailure then tells what stopped it. Every entry point answers false
 * until SetContext has given a context.
 */
#include "Display.h"
#include "Ports.h"
#include "Request.h"
#include "platform/ProgressDialog.h"

namespace portwright {

namespace {
constexpr const char* kNoCodeType =
    "No Type is specified in the ini file!!!\n Please Check ini file.";

// Only Flash and MTP code memory count; any other code type leaves nothing to program.
bool HasCodeMemory(const McuDescription& mcu) {
  return mcu.CodeType == MemFlash || mcu.CodeType == MemMtp;
}
} // namespace

Prog& Prog::Instance() {
  static Prog port;
  return port;
}

void Prog::SetContext(DeviceContext* context, const McuDescription& description,
                      RomLoad* codeLoader, RomLoad* eepromLoader) {
  context_ = context;
  description_ = description;
  codeLoader_ = codeLoader;
  eepromLoader_ = eepromLoader;
}

bool Prog::ClearImages() {
  if (!context_)
    return false;
  // Either area may be null. Clearing both images drops their ranges and refills their bytes with
  // the fill value.
  for (Rom* area : {context_->codeArea.get(), context_->eepromArea.get()}) {
    if (area) {
      area->required.Clear();
      area->readBack.Clear();
    }
  }
  return true;
}

bool Prog::LoadCode(uint32_t address, const uint8_t* source, uint32_t length) {
  if (!context_ || !context_->codeArea)
    return false;
  // MemoryImage::Write refuses a null source or a block outside the area, and it records the
  // written range that later segments and byte counts use.
  return context_->codeArea->required.Write(address, source, length);
}

bool Prog::Download(int32_t kind) {
  // Configured before SetRequestModule: there is no probe to download to.
  if (!context_ || !context_->requestModule)
    return false;
  if (kind == 3)
    return platform::RunWithProgress([this] { return FullDownload(); });
  if (kind == 2)
    return platform::RunWithProgress([this] { return SimpleDownload(); });
  // No other kind names a sequence.
  return false;
}

StepFailure Prog::LastFailure() const {
  return lastFailure_;
}

bool Prog::FullDownload() {
  Display& out = Display::Instance();
  lastFailure_ = {};
  bool haveCode = HasCodeMemory(description_) && codeLoader_ && context_->codeArea;
  if (haveCode) {
    bool ok = codeLoader_->Execute();
    // Copied on success too, when it holds Failure::None.
    lastFailure_ = codeLoader_->lastFailure;
    if (!ok)
      return false;
  } else {
    // With no code memory the message is shown, but the sequence still goes on to the EEPROM.
    out.Print(kNoCodeType);
    ShowError(kNoCodeType);
  }
  // Without an EEPROM loader (MCUs with an option area) the EEPROM step is
  // skipped; a download that did nothing at all is no success.
  if (!eepromLoader_)
    return haveCode;
  eepromLoader_->lastFailure = {};
  bool ok = eepromLoader_->Execute();
  // Replaces the code loader's failure, which can only be None here because a code failure has
  // already returned.
  lastFailure_ = eepromLoader_->lastFailure;
  return ok;
}

bool Prog::SimpleDownload() {
  lastFailure_ = {};
  // Unlike the full download, missing code memory ends this sequence, since there is no EEPROM
  // step.
  if (!codeLoader_ || !context_->codeArea || !HasCodeMemory(description_)) {
    Display::Instance().Print(kNoCodeType);
    ShowError(kNoCodeType);
    return false;
  }
  bool ok = codeLoader_->ExecuteSimple();
  lastFailure_ = codeLoader_->lastFailure;
  return ok;
}

} // namespace portwright
