#pragma once
// One programming run through the API: identify, erase, write, read back,
// verify.
#include <iosfwd>

#include "ApiLibrary.h"
#include "Progress.h"
#include "Settings.h"

namespace probexcmd {

enum ExitStatus {
  kExitOk = 0,           // verified, or help shown
  kExitFailed = 1,       // the run stopped before programming
  kExitVerifyFailed = 2, // the read-back differs from the image
};

// progress draws erase, write and read-back on the terminal (or nothing).
ExitStatus RunProgramming(const Api& api, Settings& settings, std::ostream& out,
                          ProgressBar& progress);

// -L: prints the probe list of the API; fails when there is none.
ExitStatus ListProbes(const Api& api, std::ostream& out);

} // namespace probexcmd
