// "sdfenxuan.csv" as the result handler reads it: any file either grades or raises RuleTableError, which the
// handler turns into the "other" reject bin; nothing else escapes. A grade is one of the table's rows, and only a
// row on which every switched-on criterion holds (its min <= value <= max, its XY polygon's box holding the
// point), or a reject bin with that bin's number.
#include <cmath>
#include <string>
#include <vector>

#include "app/binning/bin_polygon.h"
#include "app/binning/result_grading.h"
#include "fuzz/support.h"
#include "platform/ascii.h"
#include "platform/numbers.h"

namespace {

using namespace kqb::fuzz;

// Field n (from 1) of a line as a number, as a station's file holds it; nullopt when it is not one.
std::optional<double> Number(const std::string& line, int n) { return kqb::ParseFloat(kqb::CsvField(line, n)); }

bool Holds(const std::string& line, int loField, double v) {
  const auto lo = Number(line, loField), hi = Number(line, loField + 1);
  return lo && hi && *lo <= v && v <= *hi;
}

// Whether the row may give the decision d: its bin number and name, and every switched-on criterion holds.
bool RowGives(const std::string& line, const kqb::BinDecision& d, const kqb::GradingSettings& s,
              const kqb::GradingValues& v, int corners) {
  const auto number = kqb::ParseInt(kqb::CsvField(line, 3));
  if (!number || *number != d.number || kqb::CsvField(line, 4) != d.name) return false;
  if (s.bj5 && !Holds(line, 5, v.vf)) return false;
  if (s.bj3 && !Holds(line, 7, v.flux / kqb::kRuleTableFluxDivisor)) return false;
  if (s.bj2 && !Holds(line, 21, v.dominant)) return false;
  if (s.bj4 && !Holds(line, 23, v.peak)) return false;
  if (s.bj1 && !Holds(line, 25, v.tc)) return false;
  if (s.bj7 && !Holds(line, 27, v.ra)) return false;
  if (s.bj6) {
    // Inside the polygon means inside the box of its corners (the lookup rounds to 1e-4).
    double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
    for (int k = 0; k < corners; ++k) {
      const auto x = Number(line, 9 + 2 * k), y = Number(line, 10 + 2 * k);
      if (!x || !y) return false;
      minX = std::fmin(minX, *x), maxX = std::fmax(maxX, *x), minY = std::fmin(minY, *y), maxY = std::fmax(maxY, *y);
    }
    const double slack = 1e-4;
    if (v.x < minX - slack || v.x > maxX + slack || v.y < minY - slack || v.y > maxY + slack) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  Fresh();
  const auto path = WriteFile("sdfenxuan.csv", AsText(data + 6, size - 6));
  kqb::BinModel model;
  kqb::GradingSettings s;
  s.zuhe = 1;
  s.showmoshi = data[0] & 1 ? 1 : 2;
  s.ifldl = data[0] & 2 ? 1 : 0;
  s.ldlmin = 0;
  s.ldlmax = 1;
  // The criterion switches from the input, so every combination is reached.
  const uint8_t bits = data[4];
  s.bj1 = bits & 1, s.bj2 = bits & 2, s.bj3 = bits & 4, s.bj4 = bits & 8;
  s.bj5 = bits & 16, s.bj6 = bits & 32, s.bj7 = bits & 64;
  kqb::GradingValues v;
  v.vf = 3.0 + data[1] / 256.0;
  v.flux = data[2] / 10.0;
  v.x = 0.3 + data[3] / 2560.0;
  v.y = 0.3 + data[5] / 2560.0;
  v.dominant = 455;
  v.peak = 450;
  v.tc = 5000;
  v.ra = 80;
  v.leakage = data[0] & 4 ? 2 : 0.5;
  std::vector<std::string> lines;
  kqb::BinDecision d;
  try {
    lines = kqb::ReadRuleTableLines(path);
    d = kqb::DecideRuleTable(model, s, v, lines);
  } catch (const kqb::RuleTableError&) {
    d = kqb::RuleTableFailureDecision(model);
    KQB_FUZZ_CHECK(d.reject == kqb::RejectKind::Other && d.number == model.RejectBin(kqb::RejectKind::Other),
                   "an unusable table gives the \"other\" reject bin, not " + std::to_string(d.number));
    return 0;
  }
  if (d.state == kqb::kSortPass) {
    KQB_FUZZ_CHECK(!d.reject && d.number != 0, "a pass names a bin, bin " + std::to_string(d.number));
    bool fromRow = false;
    const int corners = kqb::CornerCount(model.Tempdb());
    for (size_t i = 2; i < lines.size() && !fromRow; ++i) fromRow = RowGives(lines[i], d, s, v, corners);
    KQB_FUZZ_CHECK(fromRow, "the decision (bin " + std::to_string(d.number) + " \"" + d.name +
                                "\") is a row of the table whose criteria all hold");
  } else {
    KQB_FUZZ_CHECK(d.state == kqb::kSortReject && d.reject.has_value(), "a decision is a row or a reject bin");
    KQB_FUZZ_CHECK(d.number == model.RejectBin(*d.reject),
                   "a reject decision carries its reject bin's number, not " + std::to_string(d.number));
  }
  return 0;
}
