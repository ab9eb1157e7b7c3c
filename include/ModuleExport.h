#pragma once
#include <type_traits>
// Marks the functions a run-time loaded module exports by name.
#if defined(_WIN32)
#define PROBEX_EXPORT extern "C" __declspec(dllexport)
#define PROBEX_STDCALL __stdcall
#else
#define PROBEX_EXPORT extern "C" __attribute__((visibility("default")))
#define PROBEX_STDCALL
#endif

// Checks where an export is defined that it has the function type its users
// load it with (declared beside its interface): a change on one side does
// not compile.
#define PROBEX_EXPORT_TYPE(function, type)                                                         \
  static_assert(std::is_same_v<decltype(&function), type>, #function " is not a " #type)
