// "SDCM.txt", the SDCM ellipse table: a damaged file raises SdcmFileError naming the line and leaves the table in
// force untouched; a file taken gives at most 101 entries of finite numbers.
#include <cmath>
#include <string>

#include "app/engine/sdcm.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  Fresh();
  const auto path = WriteFile("SDCM.txt", AsText(data, size));
  kqb::TSdcmTable table;
  table.Names = {"in force"};
  table.Count = 1;
  table.Centres[0] = {0.3, 0.3};
  table.Metric[0] = {1, 2, 3};
  const kqb::TSdcmTable before = table;
  try {
    kqb::LoadSdcmTable(path, table);
  } catch (const kqb::SdcmFileError& e) {
    KQB_FUZZ_CHECK(std::string(e.what()).size() > 0, "an empty message");
    KQB_FUZZ_CHECK(table.Names == before.Names && table.Count == before.Count && table.Centres == before.Centres &&
                       table.Metric == before.Metric,
                   "a damaged file changed the table in force");
    return 0;
  }
  KQB_FUZZ_CHECK(table.Count >= 0 && table.Count <= kqb::kSdcmMaxEntries, "count " + std::to_string(table.Count));
  KQB_FUZZ_CHECK(table.Names.size() == size_t(table.Count), "names and count differ");
  for (int i = 0; i < table.Count; ++i) {
    for (double v : table.Centres[size_t(i)])
      KQB_FUZZ_CHECK(std::isfinite(v), "centre of line " + std::to_string(i + 1));
    for (double v : table.Metric[size_t(i)])
      KQB_FUZZ_CHECK(std::isfinite(v), "metric of line " + std::to_string(i + 1));
  }
  return 0;
}
