// probexcmd: programs one binary image into a Kyra MCU through the Probex
// probe and verifies it by reading it back.
#include <iostream>

#include "ApiLibrary.h"
#include "Programmer.h"
#include "Settings.h"
#include "platform/Environment.h"
#include "platform/MessageBox.h"

int main(int argc, char** argv) {
  using namespace probexcmd;
  if (argc < 2) {
    std::cout << "No parameters ,Please give parameters to program. " << std::endl;
    return kExitFailed;
  }
  // Both 64 KiB buffers live for the whole run.
  static Settings settings;
  switch (ParseArguments(argc, argv, settings, std::cout)) {
  case ParseOutcome::HelpShown:
    return kExitOk;
  case ParseOutcome::Failed:
    return kExitFailed;
  case ParseOutcome::Run:
    break;
  }
  // The probe choice reaches the transport through the environment, so that
  // Progapi and Hidwire see it exactly as when the user sets PROBEX_PROBE.
  if (settings.probeChosen)
    platform::SetEnv("PROBEX_PROBE", settings.probe);
  Api api;
  if (!LoadApi(ApiLibraryPath(argv[0]), api)) {
    platform::ShowMessageBox("Probex", "USBDll is not exist!", platform::kMbOk);
    return kExitFailed;
  }
  if (settings.listProbes)
    return ListProbes(api, std::cout);
  ProgressBar progress(platform::StderrIsTerminal() ? &std::cerr : nullptr,
                       api.request_GetBGTaskProgress);
  return RunProgramming(api, settings, std::cout, progress);
}
