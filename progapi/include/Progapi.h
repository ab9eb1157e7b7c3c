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

} // namespace progapi
