// The result every spectrometer library and adapter export gives when an error was raised inside the call (a
// damaged settings or device file, for instance) instead of leaving the export; the measurement job passes it on
// as the acquisition's result. Callers treat every non-zero result as a failure.
#pragma once
#include <cstdint>

namespace kqb {

inline constexpr int32_t kRaisedError = -3;

}  // namespace kqb
