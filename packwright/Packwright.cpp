// Packwright: the request module. GetRequestModule creates the library's
// current module, ReleseRequestModule destroys it.
#include <mutex>
#include <new>

#include "DebugCmdProcess.h"
#include "ModuleExport.h"

namespace {
std::mutex currentLock;
// Holds only the module created most recently; release destroys just that one.
DebugCmdProcess* current = nullptr;
} // namespace

PROBEX_EXPORT Request* GetRequestModule() {
  auto* module = new (std::nothrow) DebugCmdProcess;
  if (module) {
    std::lock_guard lock(currentLock);
    current = module;
  }
  return module;
}

PROBEX_EXPORT void ReleseRequestModule() {
  DebugCmdProcess* module;
  {
    std::lock_guard lock(currentLock);
    module = current;
    current = nullptr;
  }
  // Deleted after the lock is dropped; when nothing is current, this deletes null and does
  // nothing.
  delete module;
}

PROBEX_EXPORT_TYPE(GetRequestModule, GetRequestModuleFn);
PROBEX_EXPORT_TYPE(ReleseRequestModule, ReleseRequestModuleFn);
