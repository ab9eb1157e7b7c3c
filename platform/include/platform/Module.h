#pragma once
// Run-time loading of modules by file name, and where modules live.
#include <string>

namespace platform {

using ModuleHandle = void*;

// Loads a module by path. On Windows the module's own folder is searched for
// its dependencies. Returns null on failure.
ModuleHandle LoadModule(const std::string& path);
void* FindExport(ModuleHandle module, const char* name);
void UnloadModule(ModuleHandle module);

// Full path of the module (DLL/.so or program) that contains this address.
std::string ModulePathOf(const void* addressInModule);
// Full path of an already loaded module with this file name ("Vantor8051.dll"),
// in the system code page; empty when no such module is loaded.
std::string LoadedModulePath(const std::string& fileName);
// Full path of the running program.
std::string ExecutablePath();

// File name endings of this build: ".dll"/".so" and ".exe"/"".
const char* ModuleSuffix();
const char* ProgramSuffix();
// The path separator the OS writes ('\\' or '/').
char PathSeparator();

} // namespace platform
