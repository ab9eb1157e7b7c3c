#pragma once
// Marks the functions a run-time loaded module exports by name.
#if defined(_WIN32)
#define PROBEX_EXPORT extern "C" __declspec(dllexport)
#define PROBEX_STDCALL __stdcall
#else
#define PROBEX_EXPORT extern "C" __attribute__((visibility("default")))
#define PROBEX_STDCALL
#endif
