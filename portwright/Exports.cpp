/*
 * Exposes the four singleton ports through plain exported entry points. The same object comes back
 * on every call, and releasing is a no-op that reports success.
 */
#include "Display.h"
#include "ModuleExport.h"
#include "Ports.h"

PROBEX_EXPORT DeviceInitPort* Get_ProbexInit() {
  return &portwright::Deviceinit::Instance();
}
PROBEX_EXPORT KeilDisplayPort* Get_KeilDisplay() {
  return &portwright::Display::Instance();
}
PROBEX_EXPORT DebugPort* Get_DebugPort() {
  return &portwright::Debug::Instance();
}
PROBEX_EXPORT ProgPort* Get_ProgPort() {
  return &portwright::Prog::Instance();
}
// The objects live as long as the library.
PROBEX_EXPORT bool Release_Port() {
  return true;
}

PROBEX_EXPORT_TYPE(Get_ProbexInit, GetProbexInitFn);
PROBEX_EXPORT_TYPE(Get_KeilDisplay, GetKeilDisplayFn);
PROBEX_EXPORT_TYPE(Get_DebugPort, GetDebugPortFn);
PROBEX_EXPORT_TYPE(Get_ProgPort, GetProgPortFn);
PROBEX_EXPORT_TYPE(Release_Port, ReleasePortFn);
