#include "Ports.h"

// The debug operations belong to the debug-port work that follows; until it
// lands every operation refuses, so no caller mistakes it for success.
namespace portwright {

Debug& Debug::Instance() {
  static Debug port;
  return port;
}

void Debug::SetContext(DeviceContext* context, const McuDescription& description) {
  context_ = context;
  description_ = description;
}

bool Debug::ReadData(uint8_t*, uint32_t, uint32_t) {
  return false;
}
bool Debug::ReadIdata(uint8_t*, uint32_t, uint32_t) {
  return false;
}
bool Debug::ReadSfr(uint8_t*, uint32_t, uint32_t) {
  return false;
}
bool Debug::ReadXdata(uint8_t*, uint32_t, uint32_t) {
  return false;
}
bool Debug::ReadCode(uint8_t*, uint32_t, uint32_t) {
  return false;
}
bool Debug::ReadEeprom(uint8_t*, uint32_t, uint32_t) {
  return false;
}
bool Debug::WriteCode(const uint8_t*, uint32_t, uint32_t) {
  return false;
}
bool Debug::WriteXdata(const uint8_t*, uint32_t, uint32_t) {
  return false;
}
bool Debug::WriteIdata(const uint8_t*, uint32_t, uint32_t) {
  return false;
}
bool Debug::WriteData(const uint8_t*, uint32_t, uint32_t) {
  return false;
}
bool Debug::WriteSfr(const uint8_t*, uint32_t, uint32_t) {
  return false;
}
bool Debug::WriteEeprom(const uint8_t*, uint32_t, uint32_t) {
  return false;
}
bool Debug::EnterDebug(int32_t kind) {
  uploadKind_ = kind;
  return false;
}
bool Debug::IsIdMismatch() {
  return true;
}
bool Debug::ReloadCode() {
  return false;
}
bool Debug::Noop() {
  return false;
}
bool Debug::ExitDebug() {
  return false;
}
bool Debug::QueryStopped(bool*) {
  return false;
}
bool Debug::ResetTarget() {
  return false;
}
bool Debug::ReadPc(uint8_t*) {
  return false;
}
bool Debug::WritePc(uint32_t) {
  return false;
}
bool Debug::Halt() {
  return false;
}
bool Debug::Step() {
  return false;
}
bool Debug::Run() {
  return false;
}
bool Debug::SetBreakpoint(uint32_t, uint32_t) {
  return false;
}
bool Debug::ClearBreakpoint(uint32_t, uint32_t) {
  return false;
}

} // namespace portwright
