/*
 * Turns the request module's last error into a message box and marks the connection lost.
 */
#include "ErrorReport.h"

#include "DriverState.h"
#include "HostLink.h"

namespace vantor {

namespace {
const char* MessageFor(int32_t code) {
  switch (code) {
  case 0:
    return "Parameter is invaild! Or Target mcu is lost.\n";
  case LlReadTimeout:
    return "Read timeout error occured!\n Please power the probex again! ";
  case LlNoDevice:
    return "Unable to get usb device!\n ";
  case LlWriteFailed:
    return "Unable to send data!\n Please check conncetion between probex and PC.";
  case LlCloseFailed:
    return "Unable to close usb device!";
  case RequestReset:
    return "Timeout error occured on the usb bus!\nPlease report this situation to the equipment "
           "manufacturer.";
  default:
    return nullptr;
  }
}
} // namespace

void ReportProbeError(ProbeLink& link) {
  // Without a request module, no error is read and the lost flag is left unchanged.
  if (!link.request)
    return;
  int32_t code = link.request->GetLastError();
  // The connection is marked lost even for codes that have no message and show no box.
  link.lostConnection = true;
  if (const char* text = MessageFor(code))
    ShowError(text);
}

} // namespace vantor
