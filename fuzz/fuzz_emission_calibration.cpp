// The emission spectrometer's standard-lamp file "Calibration\Cal_standard.vlt": damaged text is refused; a file
// taken holds finite header values and factors, and printed again it parses to the same values.
#include <array>
#include <cmath>

#include "adapters/LumivaneEmission/emission_core.h"
#include "fuzz/support.h"

namespace {
bool Same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  const auto c = kqb::emission::ParseCalibration(AsText(data, size));
  if (!c) return 0;
  KQB_FUZZ_CHECK(c->count >= 0 && size_t(c->count) <= c->factors.size(), "count " + std::to_string(c->count));
  for (float v : {c->lampCct, c->calTime, c->start, c->end, c->step, c->lampValue, c->lampFactor})
    KQB_FUZZ_CHECK(std::isfinite(v), "a header value that is not a finite number");
  for (int k = 0; k < c->count; ++k) KQB_FUZZ_CHECK(std::isfinite(c->factors[size_t(k)]), "factor " + std::to_string(k));
  std::array<float, kqb::emission::kGridPoints> measured{};
  const std::string printed = kqb::emission::FormatCalibration(*c, measured, "2026-01-01,08:00");
  const auto again = kqb::emission::ParseCalibration(printed);
  KQB_FUZZ_CHECK(again.has_value(), "the printed file is refused");
  KQB_FUZZ_CHECK(again->count == c->count, "factor count changes");
  for (int k = 0; k < c->count; ++k)
    KQB_FUZZ_CHECK(Same(again->factors[size_t(k)], c->factors[size_t(k)]), "factor " + std::to_string(k) + " changes");
  return 0;
}
