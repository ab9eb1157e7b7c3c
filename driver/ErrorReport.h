#pragma once

namespace vantor {
// Shows what the request module says about the last failed transfer and
// declares the connection lost. Nothing without a request module.
struct ProbeLink;

void ReportProbeError(ProbeLink& link);
} // namespace vantor
