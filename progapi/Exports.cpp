// The flat exports. Results: 0 success, 1 failure, unless noted.
#include <cstdint>
#include <cstring>
#include <string>

#include "Binding.h"
#include "LLDevice.h"
#include "ModuleExport.h"
#include "ProbeProtocol.h"
#include "Progapi.h"
#include "Request.h"

using progapi::Bound;

// The standard-call functions are exported by Progapi.def alone, under their
// plain and decorated names; dllexport would add a third, half-decorated name.
#if defined(_WIN32)
#define PROGAPI_STDCALL_EXPORT extern "C"
#else
// On other platforms these functions are marked for export like the rest.
#define PROGAPI_STDCALL_EXPORT PROBEX_EXPORT
#endif

namespace {

// Every programming command goes to the probe's program group.
constexpr uint32_t kGroup = probe::kGroupProgram;

// Maps a bool to this API's convention: true gives 0 and false gives 1.
int Result(bool ok) {
  return ok ? 0 : 1;
}

// Callers are expected to load first; a call before that fails instead of
// dereferencing nothing.
Request* Module() {
  return Bound().module;
}
LLDevice* Device() {
  return Bound().device;
}

// Sends a bare command code in the program group. Returns 1 when nothing is loaded.
int Command(uint32_t command) {
  Request* module = Module();
  return module ? Result(module->WriteCmd(kGroup, command)) : 1;
}

// Begin, stream, end: all three always go out, so the probe's area state
// machine is never left half-open by an early failure.
int WriteArea(const probe::AreaCommandTable& area, uint32_t address, const uint8_t* data,
              uint32_t length) {
  Request* module = Module();
  if (!module)
    return 1;
  // Each later step is written "call && ok", so the call runs even when ok is already false.
  // Swapping the operands would short-circuit and skip the end command.
  bool ok = module->WriteCmd(kGroup, area.writeBegin);
  ok = module->WriteStream(kGroup, area.writeData, data, address, length) && ok;
  ok = module->WriteCmd(kGroup, area.writeEnd) && ok;
  return Result(ok);
}

int ReadArea(const probe::AreaCommandTable& area, uint32_t address, uint8_t* buffer,
             uint32_t length) {
  Request* module = Module();
  if (!module)
    return 1;
  // The read side follows the same rule, so the read-end command goes out even after a failed
  // stream.
  bool ok = module->WriteCmd(kGroup, area.readBegin);
  ok = module->ReadStream(kGroup, area.readData, buffer, address, length) && ok;
  ok = module->WriteCmd(kGroup, area.readEnd) && ok;
  return Result(ok);
}

} // namespace

// ---- Life cycle -------------------------------------------------------------

PROBEX_EXPORT int LoadDLL() {
  // Returns 0 only when both libraries are held and the device is bound to the module.
  return Result(progapi::LoadAndBind());
}

PROBEX_EXPORT int FreeDLL() {
  // Always reports success; afterwards Device() and Module() are null until the next load.
  progapi::ReleaseAll();
  return 0;
}

PROGAPI_STDCALL_EXPORT int PROBEX_STDCALL Device_Init() {
  // LoadAndBind has already shown its own box on failure, so a failed load shows a second one.
  if (!progapi::LoadAndBind()) {
    progapi::ShowApiMessage("Load dll failed!!!");
    return 1;
  }
  LLDevice* device = Device();
  // After a failed open the device is still closed and the flag cleared. This leaves no half-open
  // state, and ListProbes may query the free probes again.
  if (!device->OpenLLDevice(kProbexVendorId, kProbexProductId)) {
    progapi::ShowApiMessage("No probex found!!!");
    device->CloseLLDevice();
    Bound().deviceOpen = false;
    return 1;
  }
  Bound().deviceOpen = true;
  return 0;
}

PROGAPI_STDCALL_EXPORT int PROBEX_STDCALL Device_DeInit() {
  // The probe is closed only when a device is bound. Both libraries are then unloaded, so the next
  // Device_Init loads them afresh. The result is always 0.
  if (LLDevice* device = Device())
    device->CloseLLDevice();
  progapi::ReleaseAll();
  return 0;
}

// The probes plugged in, one a line in index order: index TAB path TAB
// product ID TAB state TAB version text. Copies what fits into buffer (always
// terminated when size > 0) and returns the length of the whole text; -1 when
// the libraries cannot be loaded or the transport cannot list probes.
PROBEX_EXPORT int32_t ListProbes(char* buffer, uint32_t size) {
  // The libraries are loaded here too, so ListProbes works before LoadDLL or Device_Init.
  if (!progapi::LoadAndBind())
    return -1;
  std::string text;
  if (!progapi::ListProbesText(&text))
    return -1;
  if (buffer && size > 0) {
    // size - 1 is reached only when size > 0, so it cannot wrap. Example: a 10-character text with
    // size 8 copies 7 characters, sets buffer[7] to 0 and returns 10. A result of size or more
    // tells the caller the text was cut.
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
  }
  return static_cast<int32_t>(text.size());
}

// ---- Programming (group 0xF4) -----------------------------------------------

PROGAPI_STDCALL_EXPORT int PROBEX_STDCALL User_Enter_ProgState() {
  return Command(probe::progcmd::kEnter);
}

PROGAPI_STDCALL_EXPORT int PROBEX_STDCALL User_Exit_ProgState() {
  return Command(probe::progcmd::kLeave);
}

PROGAPI_STDCALL_EXPORT int PROBEX_STDCALL User_GetID(uint32_t* id) {
  uint8_t reply[4] = {};
  Request* module = Module();
  bool ok = module && module->ReadCmd_bytes(kGroup, probe::progcmd::kReadChipId, reply, 4);
  if (!ok)
    reply[0] = reply[1] = reply[2] = reply[3] = 0;
  if (id)
    *id = probe::GetBig32(reply);
  return Result(ok);
}

PROGAPI_STDCALL_EXPORT int PROBEX_STDCALL User_EraseChip() {
  // Uses the code area's erase-all command as a bare command.
  return Command(probe::kCodeArea.eraseAll);
}

PROGAPI_STDCALL_EXPORT int PROBEX_STDCALL User_ErasePage(uint32_t pageAddress) {
  Request* module = Module();
  if (!module)
    return 1;
  uint8_t bytes[4];
  // The page address goes out little-endian, unlike the chip ID: 0x1200 is sent as 00 12 00 00.
  probe::PutLittle32(bytes, pageAddress);
  return Result(module->WriteCmd_bytes(kGroup, probe::kCodeArea.erasePage, bytes, 4));
}

PROGAPI_STDCALL_EXPORT int PROBEX_STDCALL User_RomWrite(uint32_t address, const uint8_t* data,
                                                        uint32_t length) {
  return WriteArea(probe::kCodeArea, address, data, length);
}

PROGAPI_STDCALL_EXPORT int PROBEX_STDCALL User_RomRead(uint32_t address, uint8_t* buffer,
                                                       uint32_t length) {
  return ReadArea(probe::kCodeArea, address, buffer, length);
}

// The information area is erased as a whole; its section erase takes no address.
PROGAPI_STDCALL_EXPORT int PROBEX_STDCALL User_InfoEraseSection() {
  // This is the option area's page-erase code, sent without a payload.
  return Command(probe::kOptionArea.erasePage);
}

PROGAPI_STDCALL_EXPORT int PROBEX_STDCALL User_InfoProg(uint32_t address, const uint8_t* data,
                                                        uint32_t length) {
  // The information area is the option area of the command tables.
  return WriteArea(probe::kOptionArea, address, data, length);
}

PROGAPI_STDCALL_EXPORT int PROBEX_STDCALL User_InfoRead(uint32_t address, uint8_t* buffer,
                                                        uint32_t length) {
  return ReadArea(probe::kOptionArea, address, buffer, length);
}

PROGAPI_STDCALL_EXPORT int PROBEX_STDCALL User_EepromProg(uint32_t address, const uint8_t* data,
                                                          uint32_t length) {
  return WriteArea(probe::kEepromArea, address, data, length);
}

PROGAPI_STDCALL_EXPORT int PROBEX_STDCALL User_EepromRead(uint32_t address, uint8_t* buffer,
                                                          uint32_t length) {
  return ReadArea(probe::kEepromArea, address, buffer, length);
}

// ---- Device pass-throughs ---------------------------------------------------

PROBEX_EXPORT int32_t usb_GetlastError() {
  LLDevice* device = Device();
  // When nothing is loaded, returns LlNoDevice; otherwise returns the transport's own error code
  // unchanged.
  return device ? device->GetlastError() : LlNoDevice;
}

PROBEX_EXPORT int usb_IsLLDeviceExist() {
  LLDevice* device = Device();
  // Returns 0 when the transport reports that a probe is present.
  return device ? Result(device->IsLLDeviceExist()) : 1;
}

PROBEX_EXPORT int usb_OpenLLDevice(uint16_t vendorId, uint16_t productId) {
  LLDevice* device = Device();
  if (!device)
    return 1;
  // The flag follows the real open result, so ListProbes knows whether it must leave the probes
  // alone.
  Bound().deviceOpen = device->OpenLLDevice(vendorId, productId);
  return Result(Bound().deviceOpen);
}

PROBEX_EXPORT int usb_CloseLLDevice() {
  LLDevice* device = Device();
  // The flag is cleared before closing, and even when no device is bound.
  Bound().deviceOpen = false;
  return device ? Result(device->CloseLLDevice()) : 1;
}

PROBEX_EXPORT int usb_Send(const uint8_t* data, uint32_t length) {
  LLDevice* device = Device();
  return device ? Result(device->Send(data, length)) : 1;
}

PROBEX_EXPORT int usb_Read(uint8_t* buffer, uint32_t length) {
  LLDevice* device = Device();
  return device ? Result(device->Read(buffer, length)) : 1;
}

PROBEX_EXPORT int usb_SetMaxReadWaitTime(int32_t ms) {
  LLDevice* device = Device();
  return device ? Result(device->SetMaxReadWaitTime(ms)) : 1;
}

// ---- Request-module pass-throughs -------------------------------------------

PROBEX_EXPORT int request_SetRequestWaitTime(int32_t ms) {
  // The module's answer is dropped; the result is always 0.
  if (Request* module = Module())
    module->SetRequestWaitTime(ms);
  return 0;
}

PROBEX_EXPORT int request_ResetRequest() {
  Request* module = Module();
  return module ? Result(module->ResetRequest()) : 1;
}

// Inverted on purpose: 1 tells the caller that the module holds no error.
PROBEX_EXPORT int request_GetLastError() {
  Request* module = Module();
  // When nothing is loaded, the result is 0, the same as when the module holds an error.
  return module && module->GetLastError() == 0 ? 1 : 0;
}

// Binds the device the caller passes, which need not be the bound one.
PROBEX_EXPORT int request_Request_DeviceInit(LLDevice* device) {
  Request* module = Module();
  return module ? Result(module->Request_DeviceInit(device)) : 1;
}

PROBEX_EXPORT int request_ResetWRUnitSize(uint32_t size) {
  if (Request* module = Module())
    module->ResetWRUnitSize(size);
  // Always 0, whether or not a module is loaded.
  return 0;
}

PROBEX_EXPORT int request_GetBGTaskProgress() {
  Request* module = Module();
  // When nothing is loaded this returns 0, the same value as no progress.
  return module ? module->GetBGTaskProgress() : 0;
}

// From here on, the caller's group and command are forwarded unchanged; kGroup is not applied.
PROBEX_EXPORT int request_WriteCmd(uint32_t group, uint32_t command) {
  Request* module = Module();
  return module ? Result(module->WriteCmd(group, command)) : 1;
}

PROBEX_EXPORT int request_ReadCmd(uint32_t group, uint32_t command) {
  Request* module = Module();
  return module ? Result(module->ReadCmd(group, command)) : 1;
}

PROBEX_EXPORT int request_WriteCmd_statcode(uint32_t group, uint32_t command,
                                            const uint16_t* word) {
  Request* module = Module();
  return module ? Result(module->WriteCmd_statcode(group, command, word)) : 1;
}

PROBEX_EXPORT int request_ReadCmd_statcode(uint32_t group, uint32_t command, uint16_t* word) {
  Request* module = Module();
  return module ? Result(module->ReadCmd_statcode(group, command, word)) : 1;
}

PROBEX_EXPORT int request_WriteCmd_bytes(uint32_t group, uint32_t command, const uint8_t* bytes,
                                         uint32_t count) {
  Request* module = Module();
  return module ? Result(module->WriteCmd_bytes(group, command, bytes, count)) : 1;
}

PROBEX_EXPORT int request_ReadCmd_bytes(uint32_t group, uint32_t command, uint8_t* buffer,
                                        uint32_t count) {
  Request* module = Module();
  return module ? Result(module->ReadCmd_bytes(group, command, buffer, count)) : 1;
}

PROBEX_EXPORT int request_WriteStream(uint32_t group, uint32_t command, const uint8_t* buffer,
                                      uint32_t address, uint32_t length) {
  Request* module = Module();
  return module ? Result(module->WriteStream(group, command, buffer, address, length)) : 1;
}

PROBEX_EXPORT int request_ReadStream(uint32_t group, uint32_t command, uint8_t* buffer,
                                     uint32_t address, uint32_t length) {
  Request* module = Module();
  return module ? Result(module->ReadStream(group, command, buffer, address, length)) : 1;
}

// Each export is named together with the function-pointer type that Progapi.h gives for it.
PROBEX_EXPORT_TYPE(LoadDLL, progapi::LoadDLLFn);
PROBEX_EXPORT_TYPE(FreeDLL, progapi::FreeDLLFn);
PROBEX_EXPORT_TYPE(Device_Init, progapi::DeviceInitFn);
PROBEX_EXPORT_TYPE(Device_DeInit, progapi::DeviceDeInitFn);
PROBEX_EXPORT_TYPE(User_Enter_ProgState, progapi::NoArgFn);
PROBEX_EXPORT_TYPE(User_Exit_ProgState, progapi::NoArgFn);
PROBEX_EXPORT_TYPE(User_GetID, progapi::GetIdFn);
PROBEX_EXPORT_TYPE(User_EraseChip, progapi::NoArgFn);
PROBEX_EXPORT_TYPE(User_ErasePage, progapi::ErasePageFn);
PROBEX_EXPORT_TYPE(User_RomWrite, progapi::WriteAreaFn);
PROBEX_EXPORT_TYPE(User_RomRead, progapi::ReadAreaFn);
PROBEX_EXPORT_TYPE(User_InfoEraseSection, progapi::NoArgFn);
PROBEX_EXPORT_TYPE(User_InfoProg, progapi::WriteAreaFn);
PROBEX_EXPORT_TYPE(User_InfoRead, progapi::ReadAreaFn);
PROBEX_EXPORT_TYPE(User_EepromProg, progapi::WriteAreaFn);
PROBEX_EXPORT_TYPE(User_EepromRead, progapi::ReadAreaFn);
PROBEX_EXPORT_TYPE(request_GetBGTaskProgress, progapi::ProgressFn);
PROBEX_EXPORT_TYPE(ListProbes, progapi::ListProbesFn);
