#pragma once
// One programming run through the API: identify, erase, write, read back,
// verify.
#include <iosfwd>

#include "ApiLibrary.h"
#include "Settings.h"

namespace probexcmd {

enum ExitStatus {
  kExitOk = 0,           // verified, or help shown
  kExitFailed = 1,       // the run stopped before programming
  kExitVerifyFailed = 2, // the read-back differs from the image
};

ExitStatus RunProgramming(const Api& api, Settings& settings, std::ostream& out);

} // namespace probexcmd
