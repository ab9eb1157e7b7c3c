#pragma once
// Flat programming interface of Progapi, for programs that load it at run
// time and resolve the functions by name. Every function answers 0 for
// success and 1 for failure unless noted.
//
// The life-cycle and programming functions use the standard Windows calling
// convention (PROGAPI_STDCALL) and are exported under their plain and their
// decorated names ("_User_GetID@4"); the usb_/request_ pass-throughs use the
// plain C convention.
#include <cstdint>

#if defined(_WIN32)
#define PROGAPI_STDCALL __stdcall
#else
#define PROGAPI_STDCALL
#endif

namespace progapi {

// Life-cycle (LoadDLL and FreeDLL use the plain C convention).
using LoadDLLFn = int (*)();
using FreeDLLFn = int (*)();
using DeviceInitFn = int(PROGAPI_STDCALL*)();
using DeviceDeInitFn = int(PROGAPI_STDCALL*)();

// Programming functions.
using NoArgFn = int(PROGAPI_STDCALL*)(); // User_Enter_ProgState, User_Exit_ProgState, ...
using GetIdFn = int(PROGAPI_STDCALL*)(uint32_t* id);
using ErasePageFn = int(PROGAPI_STDCALL*)(uint32_t pageAddress);
using WriteAreaFn = int(PROGAPI_STDCALL*)(uint32_t address, const uint8_t* data, uint32_t length);
using ReadAreaFn = int(PROGAPI_STDCALL*)(uint32_t address, uint8_t* buffer, uint32_t length);

// Progress of the running transaction, 0-99 (request_GetBGTaskProgress).
using ProgressFn = int (*)();

// Several probes. The probe Device_Init opens is the first one found, or the
// one named by the environment variable PROBEX_PROBE: a path or an index of
// the list below. A probe another program has open is never used.
//
// ListProbes (plain C convention) writes the probes, one a line in index
// order: index TAB path TAB product ID (four hex digits) TAB state TAB version
// text. The state is "ready" (it answered; the version text follows), "busy"
// (another program, or this one, has it open), "no answer" or "unreachable".
// Each free probe is opened, asked and closed in turn; while this library has
// a probe open, none is opened and all are listed without version text. The
// text is cut to fit size (and always terminated when size > 0); the result is
// the length of the whole text, or -1 when the libraries cannot be loaded.
using ListProbesFn = int32_t (*)(char* buffer, uint32_t size);
constexpr const char* kProbeChoiceVariable = "PROBEX_PROBE";

} // namespace progapi
