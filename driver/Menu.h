#pragma once
// The extension menu the host shows: one entry, "Update Flash".
namespace vantor {
// The menu record (24-byte entries on the 32-bit host, AgdiHost.h).
void* ExtensionMenu();
// The entry's function: asks, then uploads the code memory again.
void ConfirmCodeReload();
} // namespace vantor
