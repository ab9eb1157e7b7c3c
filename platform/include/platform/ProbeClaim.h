#pragma once
// One program at a time per probe. A program that opens a probe claims its
// path for as long as it keeps the probe open; others see the probe as busy
// instead of mixing their reports into its conversation. The claim is the
// operating system's (an abstract socket name on Linux, a named semaphore on
// Windows), so it goes away with the process that held it.
#include <string>

namespace platform {

struct ProbeClaim;

// Claims the probe at path; null when another holder (in this process or
// another) has it.
ProbeClaim* ClaimProbe(const std::string& path);
// Gives the claim up; null is ignored.
void ReleaseProbeClaim(ProbeClaim* claim);

} // namespace platform
