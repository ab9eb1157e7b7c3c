#pragma once
// The connection's life: start-up, the end, the target reset, the release of
// the libraries and the lost-connection rule.
#include <string>

#include "DriverState.h"
#include "platform/Module.h"

namespace vantor {

// AG_Init 0x0100's start-up: 0 started, 1 not started.
int StartConnection(DriverState& s);
// AG_Init 0x040C: leaves debug mode and declares the connection over.
void EndConnection(DriverState& s);
// AG_Init 0x040D.
void ResetConnectionTarget(DriverState& s);

// Loads a library by its path relative to the driver's folder; the library's
// own folder is searched for its dependencies.
platform::Module LoadModule(const std::string& relativePath);
// "KYRA_ICE\\Hidwire.dll" / "KYRA_ICE/Hidwire.so" for a base name.
std::string SupportLibraryPath(const char* baseName);

// Closes the probe, releases the request module and unloads the libraries.
void ReleaseConnection(DriverState& s);
// At the end of the exports: a connection declared lost is released and the
// host is notified (wParam 5), once per loss.
void LostConnectionCheck(DriverState& s);
// AG_Init's end: the next loss starts afresh.
void ClearLostConnection(ProbeLink& link);

// Upper-case ASCII letters.
std::string UpperCase(std::string text);

} // namespace vantor
