/*
 * Builds the device model for one connection and lends it to the debug and programming ports.
 * Configure first detaches both ports and drops the old loaders. It then replaces the context and
 * creates the EEPROM area, the code area and option areas of the chosen memory kinds, and the
 * matching loaders, before attaching the ports again. The probe-level commands below act only once
 * a context exists, and they go through the module captured at the last Configure.
 */
#include <cstring>

#include "Ports.h"
#include "Request.h"

namespace portwright {

Deviceinit& Deviceinit::Instance() {
  static Deviceinit port;
  return port;
}

// The module reaches contexts only through the next Configure, which copies it. The loaders'
// progress module changes at once.
void Deviceinit::SetRequestModule(Request* module) {
  requestModule_ = module;
  SetProgressModule(module);
}

DeviceContext* Deviceinit::Configure(const FlashDownloadSettings* settings, int32_t codeType,
                                     int32_t optionType, int32_t debugId, int32_t progId,
                                     int32_t bpNum, int32_t alignMode, int32_t sectionSize,
                                     int32_t xramSize, int32_t codeSize, int32_t optionSize,
                                     int32_t eepromSize, int32_t romDefaultValue) {
  description_ = {codeType,    optionType, debugId,  progId,     bpNum,      alignMode,
                  sectionSize, xramSize,   codeSize, optionSize, eepromSize, romDefaultValue};
  // Captured here, so a later SetRequestModule does not redirect the probe commands of this
  // context.
  configuredModule_ = requestModule_;
  // A null settings pointer leaves every flag of the copy zero, so nothing that depends on a flag
  // runs.
  FlashDownloadSettings copy{};
  if (settings)
    std::memcpy(&copy, settings, sizeof copy);

  // The ports drop the old context before it is destroyed.
  Prog::Instance().SetContext(nullptr, description_, nullptr, nullptr);
  Debug::Instance().SetContext(nullptr, description_);
  // The loaders hold the old context pointer, so they go before the assignment below destroys that
  // context.
  codeLoader_.reset();
  eepromLoader_.reset();

  Request* module = configuredModule_;
  context_ = std::make_unique<DeviceContext>(module, static_cast<uint32_t>(xramSize),
                                             static_cast<uint8_t>(bpNum));
  DeviceContext* context = context_.get();
  // An EEPROM area always exists, even with size 0. It fills with 0xFF and aligns by byte.
  context->eepromArea = std::make_unique<Rom>(module, &probe::kEepromArea,
                                              static_cast<uint32_t>(eepromSize), 0xFF, AlignByte);
  eepromLoader_ = std::make_unique<EepromLoad>(context, description_, copy);

  auto fill = static_cast<uint8_t>(romDefaultValue);
  auto code = static_cast<uint32_t>(codeSize);
  auto option = static_cast<uint32_t>(optionSize);
  // A code type that is neither Flash nor MTP leaves both the code area and the code loader null,
  // and Prog receives a null loader.
  if (codeType == MemFlash) {
    context->codeArea = std::make_unique<Flash>(module, &probe::kCodeArea, code, fill, alignMode);
    codeLoader_ = std::make_unique<FlashLoad>(context, description_, copy);
  } else if (codeType == MemMtp) {
    context->codeArea = std::make_unique<MTP>(module, &probe::kCodeArea, code, alignMode);
    codeLoader_ = std::make_unique<MTPLoad>(context, description_, copy);
  }
  // Both option areas are always of the same memory kind and size.
  if (optionType == MemFlash) {
    context->optionFirst =
        std::make_unique<Flash>(module, &probe::kOptionArea, option, fill, alignMode);
    context->optionSecond =
        std::make_unique<Flash>(module, &probe::kOptionArea2, option, fill, alignMode);
  } else if (optionType == MemMtp) {
    context->optionFirst = std::make_unique<MTP>(module, &probe::kOptionArea, option, alignMode);
    context->optionSecond = std::make_unique<MTP>(module, &probe::kOptionArea2, option, alignMode);
  }

  Debug::Instance().SetContext(context, description_);
  // The EEPROM loader is handed to Prog only when there is no option memory.
  Prog::Instance().SetContext(context, description_, codeLoader_.get(),
                              optionType == MemNone ? eepromLoader_.get() : nullptr);
  return context;
}

// Each probe command below answers false until Configure has built a context.
bool Deviceinit::SoftReset() {
  return context_ && configuredModule_ &&
         configuredModule_->WriteCmd(probe::kGroupProbe, probe::probecmd::kSoftReset);
}

bool Deviceinit::ReadProbeInfo(uint8_t* buffer) {
  return context_ && configuredModule_ && buffer &&
         configuredModule_->ReadCmd_bytes(probe::kGroupProbe, probe::probecmd::kReadInfo, buffer,
                                          probe::probecmd::kInfoSize);
}

bool Deviceinit::SetPower(uint8_t selection) {
  return context_ && configuredModule_ &&
         configuredModule_->WriteCmd_bytes(probe::kGroupProbe, probe::probecmd::kSetSupply,
                                           &selection, 1);
}

bool Deviceinit::ResetAndRun() {
  return context_ && configuredModule_ &&
         configuredModule_->WriteCmd(probe::kGroupProbe, probe::probecmd::kResetAndRun);
}

bool Deviceinit::SetClock(uint8_t selection) {
  return context_ && configuredModule_ &&
         configuredModule_->WriteCmd_bytes(probe::kGroupProbe, probe::probecmd::kSetClock,
                                           &selection, 1);
}

} // namespace portwright
