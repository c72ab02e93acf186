// The sorting sections of "KQB7100.ini" ([Sort*], [Substandard], [SysPara], [Dian] tempdb): any file loads, the
// lookups pick the first enabled row whose range holds the value (XY: a row whose corners surround the point) or
// none when no row holds it, and the combined grading names a bin of the list loaded, with that bin's code, or no
// bin (bin_checks.h). Loading never writes the file.
#include "app/binning/bin_model.h"
#include "fuzz/bin_checks.h"
#include "fuzz/support.h"
#include "platform/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  if (size < 16) return 0;
  Fresh();
  // The first 16 bytes are the values graded; the rest is the file.
  const kqb::BinValues v = BinValuesFrom(data);
  const std::string_view text = AsText(data + 16, size - 16);
  const auto path = WriteFile("KQB7100.ini", text);
  kqb::BinModel model;
  try {
    model.LoadBinsFromIni(path, kqb::ReadBinOptions(kqb::IniFile(path, kqb::IniFile::Mode::Deferred)));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  KQB_FUZZ_CHECK(ReadFile(path) == text, "loading the bins changed the file");
  CheckLookups(model, 1, v);
  CheckCombinedGrade(model, v);
  return 0;
}
