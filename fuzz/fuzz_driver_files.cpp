// The drivers' calibration files beside the program: "Sensitive.txt", "Scalib_CIE.txt" and the standard-lamp
// "<device>.kqbsp". The first input byte picks the file. A reader raises DriverFileError or gives only finite
// numbers (a wavelength polynomial or factor of "nan" would colour every LED wrongly), never writes, and the
// factor table prints and reads back to the same text.
#include <cmath>
#include <span>
#include <string>

#include "drivers/common/driver_files.h"
#include "fuzz/support.h"

namespace {

template <typename Range>
bool AllFinite(const Range& r) {
  for (double v : r)
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  if (size < 1) return 0;
  Fresh();
  const std::string_view text = AsText(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      const auto p = WriteFile("Sensitive.txt", text);
      try {
        const kqb::SensitiveData s = kqb::ReadSensitiveFile(p, data[0] & 0x80, 36660);
        KQB_FUZZ_CHECK(AllFinite(s.coeffs), "a coefficient that is not a finite number");
        KQB_FUZZ_CHECK(s.saturationCount > 0, "saturation count " + std::to_string(s.saturationCount));
      } catch (const kqb::DriverFileError&) {
      }
      KQB_FUZZ_CHECK(ReadFile(p) == text, "reading changed the file");
      break;
    }
    case 1: {
      const auto p = WriteFile("Scalib_CIE.txt", text);
      try {
        const kqb::ResponsivityTable t = kqb::ReadResponsivityFile(p);
        KQB_FUZZ_CHECK(t.lines >= 0 && t.lines <= kqb::kPixelCount, "lines " + std::to_string(t.lines));
        KQB_FUZZ_CHECK(AllFinite(t.f), "a factor that is not a finite number");
        const std::span<const double> factors(t.f.data() + 1, size_t(t.lines));
        const std::string printed = kqb::FormatResponsivityTable(factors, "%.15f");
        const auto q = WriteFile("again.txt", printed);
        const kqb::ResponsivityTable again = kqb::ReadResponsivityFile(q);
        KQB_FUZZ_CHECK(again.lines == t.lines, "printed table reads back with another line count");
        const std::string reprinted =
            kqb::FormatResponsivityTable(std::span<const double>(again.f.data() + 1, size_t(again.lines)), "%.15f");
        KQB_FUZZ_CHECK(reprinted == printed, "the factor table does not print the same twice");
      } catch (const kqb::DriverFileError&) {
      }
      KQB_FUZZ_CHECK(ReadFile(p) == text, "reading changed the file");
      break;
    }
    default: {
      const auto p = WriteFile("SIM0001.kqbsp", text);
      try {
        const kqb::StandardLampData d = kqb::ReadStandardLampFile(p);
        KQB_FUZZ_CHECK(AllFinite(d.s) && AllFinite(d.data), "a lamp value that is not a finite number");
      } catch (const kqb::DriverFileError&) {
      }
      KQB_FUZZ_CHECK(ReadFile(p) == text, "reading changed the file");
      break;
    }
  }
  return 0;
}
