#pragma once
// How the driver talks back to the host: printed text, the progress bar,
// window messages, message boxes. The printer and the progress callbacks are
// handed to Portwright, which calls them without context: they reach the
// host binding of the driver's record themselves.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vantor {

// printf-style formatting of the driver's texts, where "%TS" stands for an
// 8-bit text argument. Longer text is cut to fit size - 1 bytes.
void FormatDriverText(char* out, size_t size, const char* format, ...);

// Prints into the host's output window: wParam 6 while downloading, else 12.
// The text is formatted into a 2052-byte buffer; longer text is cut.
int HostPrint(const char* format, ...);

// The host's progress bar (callback code 2), one static record for the three.
void ProgressBegin(const char* label);
void ProgressEnd();
void ProgressSet(uint32_t percent);

struct HostBinding;

// Calls the host's callback; null when none is bound.
void* CallHost(const HostBinding& host, uint32_t code, void* argument);

// Message boxes: system-modal, no owner.
int ShowVantor(const std::string& text);
int ShowError(const std::string& text, unsigned style = 0);

// The connection-lost notice (wParam 5), posted.
void PostLostNotice(const HostBinding& host);

} // namespace vantor
