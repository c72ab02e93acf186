// Grid CSV files: the sorting rule table "sdfenxuan.csv" and the editor's grid exports, as bytes on disk (GBK).
// Text to grid to text to grid is stable, and a grid read from a file, written and read again, is the same grid.
#include "app/binning/grid_csv.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kqb::fuzz;
  const kqb::GridRows grid = kqb::CsvTextToGrid(AsText(data, size));
  const std::string text = kqb::GridToCsvText(grid);
  KQB_FUZZ_CHECK(kqb::GridToCsvText(kqb::CsvTextToGrid(text)) == text, "the grid does not print the same twice");

  Fresh();
  const auto p = WriteFile("sdfenxuan.csv", AsText(data, size));
  const auto read = kqb::ReadGridCsv(p);
  KQB_FUZZ_CHECK(read.has_value(), "a file that exists cannot be read");
  const auto q = Work() / "export.csv";
  KQB_FUZZ_CHECK(kqb::WriteGridCsv(q, *read), "the grid cannot be written");
  const auto again = kqb::ReadGridCsv(q);
  KQB_FUZZ_CHECK(again.has_value() && *again == *read, "the grid reads back otherwise from the file");
  return 0;
}
