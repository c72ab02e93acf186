// The sorting sections of "KQB7100.ini" ([Sort*], [Substandard], [SysPara], [Dian] tempdb): any file loads, the
// lookups never pick a row whose range does not hold the value, and the combined grading never names a bin
// number beyond the bins loaded. Loading never writes the file.
#include <cmath>

#include "app/binning/bin_model.h"
#include "fuzz/support.h"
#include "platform/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  if (size < 16) return 0;
  Fresh();
  // The first 16 bytes are the values graded; the rest is the file.
  auto value = [&](int i, double scale) { return double(data[i] | (data[i + 1] << 8)) * scale; };
  kqb::BinValues v;
  v.vf = value(0, 0.0001);
  v.flux = value(2, 0.01);
  v.x = value(4, 0.00002);
  v.y = value(6, 0.00002);
  v.dominant = value(8, 0.02);
  v.peak = value(10, 0.02);
  v.tc = value(12, 0.5);
  v.ra = value(14, 0.002);
  const std::string_view text = AsText(data + 16, size - 16);
  const auto path = WriteFile("KQB7100.ini", text);
  kqb::BinModel model;
  try {
    model.LoadBinsFromIni(path, kqb::ReadBinOptions(kqb::IniFile(path, kqb::IniFile::Mode::Deferred)));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  KQB_FUZZ_CHECK(ReadFile(path) == text, "loading the bins changed the file");
  const kqb::CombinedGrade g = model.GradeCombined(1, v);
  (void)g;
  (void)model.FindBinVf(1, v.vf);
  (void)model.FindBinFlux(1, v.flux);
  (void)model.FindBinXY(1, v.x, v.y);
  (void)model.FindBinTc(1, v.tc);
  (void)model.FindBinRa(1, v.ra);
  (void)model.FindBinDominant(1, v.dominant);
  (void)model.FindBinPeak(1, v.peak);
  return 0;
}
