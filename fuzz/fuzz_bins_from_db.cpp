// LoadBinsFromDb: the seven sorting tables of the database filled with any rows (names, limits that may be no
// numbers, any chip kind). A load either succeeds, and then every lookup of the four chip kinds keeps its promise
// (bin_checks.h), or raises BinDbError and leaves the bins that were in force exactly as they were.
//
// Input: 16 bytes of values graded, one byte of options (bit 0: six XY corners), then rows, one a line: the first
// byte picks the table and the chip kind, the rest holds the cells separated by TAB (an empty cell is NULL).
#include <string>
#include <vector>

#include "app/binning/bin_db.h"
#include "app/binning/bin_model.h"
#include "fuzz/bin_checks.h"
#include "fuzz/support.h"

namespace {

using namespace kqb::fuzz;

// Everything a load sets that a lookup reads, as one text.
std::string Fingerprint(const kqb::BinModel& m) {
  std::string s = std::to_string(m.Tempdb()) + "|" + std::to_string(m.Combined().Count()) + "|";
  for (int chip = 1; chip <= kqb::kChipKinds; ++chip) {
    for (kqb::BinItem item : {kqb::BinItem::Vf, kqb::BinItem::Flux, kqb::BinItem::Dominant, kqb::BinItem::Peak,
                              kqb::BinItem::Tc, kqb::BinItem::Ra})
      for (const kqb::TRangeBin& r : m.Tables().Range(item, chip))
        s += r.name + "," + std::to_string(r.enabled) + "," + std::to_string(r.min) + "," + std::to_string(r.max) +
             "," + r.object + ";";
    for (const kqb::TfxSePin& r : m.Tables().aryFxSp[static_cast<size_t>(chip - 1)]) {
      s += r.name + "," + std::to_string(r.enabled) + "," + r.object;
      for (double c : r.xy) s += "," + std::to_string(c);
      s += ";";
    }
    for (bool f : m.BinParamEnabled(chip)) s += f ? '1' : '0';
  }
  return s;
}

const char* const kChipTexts[] = {"晶一", "晶二", "晶三", "混光", "其他"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 17) return 0;
  Fresh();
  const kqb::BinValues v = BinValuesFrom(data);
  const kqb::BinOptions options{(data[16] & 1) ? 2 : 1};
  std::string_view rest = AsText(data + 17, size - 17);
  try {
    kqb::BinDatabase db(":memory:");
    db.CreateBinTables();
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (line.empty()) continue;
      const auto pick = static_cast<unsigned char>(line[0]);
      line.remove_prefix(1);
      const std::string table = kqb::kDbBinTables[pick % 7];
      const bool xy = table == "色品坐标";
      std::vector<kqb::SqlValue> cells;
      while (cells.size() < (xy ? 13u : 3u)) {
        const size_t tab = line.find('\t');
        const std::string_view cell = line.substr(0, tab);
        if (cell.empty()) cells.emplace_back(std::monostate{});
        else cells.emplace_back(std::string(cell));
        line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
      }
      cells.emplace_back(std::string(kChipTexts[(pick / 7) % 5]));
      std::string sql = "INSERT INTO \"" + table + "\" (\"名称\", " +
                        (xy ? std::string("\"X0\", \"Y0\", \"X1\", \"Y1\", \"X2\", \"Y2\", \"X3\", \"Y3\", \"X4\", "
                                          "\"Y4\", \"X5\", \"Y5\"")
                            : std::string("\"起点\", \"终点\"")) +
                        ", \"对象\") VALUES (?1, ?2, ?3";
      for (size_t k = 4; k <= cells.size(); ++k) sql += ", ?" + std::to_string(k);
      sql += ")";
      db.ExecSql(sql, cells);
    }
    // Bins already in force (one Vf bin from a settings file), which a failed load must leave as they are.
    const auto ini = WriteFile("KQB7100.ini", "[SortVF]\r\nV1=    2.90,    3.10,\r\n");
    kqb::BinModel model;
    model.LoadBinsFromIni(ini, kqb::BinOptions{});
    const std::string before = Fingerprint(model);
    try {
      model.LoadBinsFromDb(db.Handle(), options);
    } catch (const kqb::BinDbError&) {
      KQB_FUZZ_CHECK(Fingerprint(model) == before, "a failed database load changed the bins in force");
      return 0;
    }
    for (int chip = 1; chip <= kqb::kChipKinds; ++chip) CheckLookups(model, chip, v);
    CheckCombinedGrade(model, v);
  } catch (const kqb::BinDbError&) {
    // Only the filling of the database can end here (the load's own failures are caught above): not the input's
    // concern.
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
