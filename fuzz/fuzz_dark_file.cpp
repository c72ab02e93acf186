// The serial spectrometer's dark-spectrum files "time_<ms>.jf": nothing reads them back, so the writer is what
// meets outside input (the background values a frame left). Any values: the file holds one line per value, at
// most 2042, each a number with five decimals that is never below 0 and reads back as the value rounded, and
// the file is written whole.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/common/driver_files.h"
#include "fuzz/support.h"
#include "platform/numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  Fresh();
  std::vector<double> values(size / sizeof(double));
  if (!values.empty()) std::memcpy(values.data(), data, values.size() * sizeof(double));
  const auto path = Work() / kqb::DarkFileName(100);
  KQB_FUZZ_CHECK(kqb::WriteDarkSpectrumFile(path, values), "the file was not written");
  const std::string text = ReadFile(path);
  KQB_FUZZ_CHECK(text == kqb::FormatDarkSpectrum(values), "the file is not what the writer formats");
  std::size_t line = 0, pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    KQB_FUZZ_CHECK(end != std::string::npos, "a line without its CR LF");
    const std::string l = text.substr(pos, end - pos);
    const std::size_t dot = l.find('.');
    KQB_FUZZ_CHECK(dot != std::string::npos && dot > 0 && l.size() - dot == 6 &&
                       l.find_first_not_of("0123456789.") == std::string::npos,
                   "line " + std::to_string(line + 1) + " is not a number with five decimals: " + l.substr(0, 40));
    const auto back = kqb::ParseFloat(l);
    KQB_FUZZ_CHECK(back && *back >= 0, "line " + std::to_string(line + 1) + " does not read back");
    const double v = values[line];
    if (std::isfinite(v) && v > 0 && v < 1e9)
      KQB_FUZZ_CHECK(std::fabs(*back - v) <= 0.5e-5 + std::fabs(v) * 1e-15,
                     "line " + std::to_string(line + 1) + " is not its value");
    ++line;
    pos = end + 2;
  }
  KQB_FUZZ_CHECK(line == std::min<std::size_t>(values.size(), kqb::kDarkFileLines),
                 std::to_string(line) + " lines for " + std::to_string(values.size()) + " values");
  return 0;
}
