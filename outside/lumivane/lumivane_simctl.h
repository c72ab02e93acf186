// Test control of the Lumivane stand-in: failure injection per call and the log of the calls made.
#pragma once
#include <string>
#include <vector>

namespace lmv::simctl {

// Name of the simulated spectrometer the stand-in serves (default "lumivane").
__attribute__((visibility("default"))) void SetDeviceName(const std::string& name);
// The named call ("LMV_GetSpectum", ...) returns -1 from now on (fail = true) or works again.
__attribute__((visibility("default"))) void SetFailure(const std::string& call, bool fail);
__attribute__((visibility("default"))) void ClearFailures();
// Calls made, each as "name(arg,...)", in order.
__attribute__((visibility("default"))) std::vector<std::string> CallLog();
__attribute__((visibility("default"))) void ClearCallLog();

}  // namespace lmv::simctl
