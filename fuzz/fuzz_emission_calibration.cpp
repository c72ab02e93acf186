// The emission spectrometer's standard-lamp file "Calibration\Cal_standard.vlt": the reading stops at the first
// damaged line and says where; what it did not read keeps the values in force; everything taken is finite; and a
// file read whole prints, reads and prints again to the same text, with the same factor count where its grid is
// one the file can hold.
#include <array>
#include <cmath>
#include <string>

#include "adapters/LumivaneEmission/emission_core.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  kqb::emission::CalibrationFile current;
  current.lampCct = 2856;
  current.calTime = 100;
  current.start = 380;
  current.end = 780;
  current.step = 5;
  current.lampValue = 1;
  current.lampFactor = 1;
  const auto r = kqb::emission::ReadCalibration(AsText(data, size), current);
  const auto& c = r.values;
  KQB_FUZZ_CHECK(r.headerRead >= 0 && r.headerRead <= 7, "header values " + std::to_string(r.headerRead));
  KQB_FUZZ_CHECK(c.count >= 0 && size_t(c.count) <= c.factors.size(), "count " + std::to_string(c.count));
  KQB_FUZZ_CHECK((r.faultLine == 0) == r.fault.empty(), "a fault without its line, or a line without its fault");
  const float header[7] = {c.lampCct, c.calTime, c.start, c.end, c.step, c.lampValue, c.lampFactor};
  const float held[7] = {current.lampCct, current.calTime,   current.start,     current.end,
                         current.step,    current.lampValue, current.lampFactor};
  for (int i = 0; i < 7; ++i) {
    KQB_FUZZ_CHECK(std::isfinite(header[i]), "header value " + std::to_string(i + 1) + " is not a finite number");
    if (i >= r.headerRead)
      KQB_FUZZ_CHECK(header[i] == held[i], "header value " + std::to_string(i + 1) + " not read but changed");
  }
  for (int k = 0; k < c.count; ++k) KQB_FUZZ_CHECK(std::isfinite(c.factors[size_t(k)]), "factor " + std::to_string(k));
  if (r.faultLine != 0 || r.headerRead != 7) return 0;

  std::array<float, kqb::emission::kGridPoints> measured{};
  const auto print = [&](const kqb::emission::CalibrationFile& f) {
    return kqb::emission::FormatCalibration(f, measured, "2026-01-01,08:00");
  };
  const std::string printed = print(c);
  const auto again = kqb::emission::ReadCalibration(printed, current);
  KQB_FUZZ_CHECK(again.faultLine == 0, "the printed file is damaged at line " + std::to_string(again.faultLine));
  // The file writes the grid to one decimal (the step to three) and computes each line's wavelength from it, so a
  // grid of other values reads back as another grid, with its own count and wavelengths. A grid the file can hold
  // keeps its count and prints the same text again; any file is stable from its first print on.
  if (again.values.start == c.start && again.values.end == c.end && again.values.step == c.step) {
    KQB_FUZZ_CHECK(again.values.count == c.count, "factor count changes");
    KQB_FUZZ_CHECK(print(again.values) == printed, "the file does not print the same twice");
  } else {
    const std::string second = print(again.values);
    const auto third = kqb::emission::ReadCalibration(second, current);
    KQB_FUZZ_CHECK(third.faultLine == 0 && print(third.values) == second, "the printed file is not stable");
  }
  return 0;
}
