#pragma once
#include "DriverState.h"

namespace vantor {
// AG_Init 0x0314: the host's flash segments into the code image, then the
// download the probe's version asks for. 0 done, 1 failed.
int DownloadToFlash(DriverState& s);
} // namespace vantor
