#pragma once
// The probe's version text and the banner printed before a download.
#include <string>

#include "DriverState.h"

namespace vantor {

// Upper-cases the text and splits it at "." into versionPart1 to
// versionPart4; when no "." remains a part takes all of the remaining text
// and the following parts repeat it. versionRest takes what remains only
// when versionPart2 is "03".
void SplitVersion(ProbeLink& link, const std::string& versionText);

void PrintBanner(const ProbeLink& link, const DriverConfig& config);

} // namespace vantor
