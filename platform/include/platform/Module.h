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

// A loaded module that unloads itself: the one way the system holds a module
// it loaded by file name.
class Module {
public:
  Module() = default;
  explicit Module(const std::string& path) : handle_(LoadModule(path)) {}
  ~Module() { Reset(); }
  Module(Module&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Module& operator=(Module&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }
  ModuleHandle Handle() const { return handle_; }
  // An export by name, as the function type its interface declares; null
  // when the module or the export is missing.
  template <typename F> F Export(const char* name) const {
    return reinterpret_cast<F>(FindExport(handle_, name));
  }
  // Unloads now; the handle is empty afterwards.
  void Reset() {
    UnloadModule(handle_);
    handle_ = nullptr;
  }
  // Lets go of the module without unloading it: for a module-wide record that
  // is destroyed while its own module is unloaded, where Windows forbids
  // unloading another one (the loader lock is held).
  ModuleHandle Release() {
    ModuleHandle handle = handle_;
    handle_ = nullptr;
    return handle;
  }

private:
  ModuleHandle handle_ = nullptr;
};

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
