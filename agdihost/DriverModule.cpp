/*
 * Loads the driver library and resolves its entry points into a DriverExports table. Load first
 * unloads any earlier module, then looks up ten required exports and two optional ones. If a
 * required export is missing, Load reports the first missing name, unloads again and leaves the
 * table empty. DefaultPath builds the library's expected path in the folder of the running
 * program.
 */
#include "agdihost/DriverModule.h"

namespace agdihost {

std::string DriverModule::DefaultPath() {
  std::string program = platform::ExecutablePath();
  size_t slash = program.find_last_of("/\\");
  // With no separator in the program path, the folder is empty and only the file name is returned.
  std::string folder = slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
  return folder + "Vantor8051" + platform::ModuleSuffix();
}

namespace {
// Stores the export, or null, in slot. Only the first missing name is kept, and a null missing
// pointer marks the export as optional.
template <typename Fn>
void Resolve(const platform::Module& module, const char* name, Fn& slot, std::string* missing) {
  slot = module.Export<Fn>(name);
  if (!slot && missing && missing->empty())
    *missing = name;
}
} // namespace

bool DriverModule::Load(const std::string& path, std::string* error) {
  Unload();
  module_ = platform::Module(path);
  if (!module_) {
    *error = "cannot load the driver " + path;
    return false;
  }
  std::string missing;
  Resolve(module_, "AG_Init", exports_.init, &missing);
  Resolve(module_, "AG_MemAcc", exports_.memAcc, &missing);
  Resolve(module_, "AG_MemAtt", exports_.memAtt, &missing);
  Resolve(module_, "AG_RegAcc", exports_.regAcc, &missing);
  Resolve(module_, "AG_AllReg", exports_.allReg, &missing);
  Resolve(module_, "AG_BpInfo", exports_.bpInfo, &missing);
  Resolve(module_, "AG_BreakFunc", exports_.breakFunc, &missing);
  Resolve(module_, "AG_GoStep", exports_.goStep, &missing);
  Resolve(module_, "AG_HistFunc", exports_.histFunc, &missing);
  Resolve(module_, "AG_Serial", exports_.serial, &missing);
  // These two stay null when they are absent; Host checks capability for null before each call.
  Resolve(module_, "DllUv3Cap", exports_.capability, nullptr);
  Resolve(module_, "EnumUv351", exports_.enumerate, nullptr);
  if (!missing.empty()) {
    *error = "the driver " + path + " does not export " + missing;
    Unload();
    return false;
  }
  path_ = path;
  return true;
}

void DriverModule::Unload() {
  module_.Reset();
  exports_ = DriverExports{};
  path_.clear();
}

} // namespace agdihost
