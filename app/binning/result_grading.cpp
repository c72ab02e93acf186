#include "app/binning/result_grading.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <span>

#include "app/binning/bin_polygon.h"
#include "platform/codec.h"
#include "platform/fileio.h"
#include "platform/numbers.h"

namespace kqb {

GradingValues GradingValuesOf(const ResultRecord& r, float vf, float leakage) {
  GradingValues v;
  v.vf = vf;
  v.flux = r[rr::kFlux];
  v.x = r[rr::kX];
  v.y = r[rr::kY];
  v.dominant = r[rr::kDominant];
  v.peak = r[rr::kPeak];
  v.tc = r[rr::kCct];
  v.ra = r[rr::kRa];
  v.leakage = leakage;
  return v;
}

bool IsLowFlux(double flux, int gtlmin) { return flux < static_cast<double>(gtlmin); }

void ClearNoLightValues(ResultRecord& r) {
  for (int i = 0; i < rr::kSpectrum; ++i) r[i] = 0;
  r[rr::kFlux] = 0;
  r[rr::kIntensity] = 0;
  r[rr::kPower] = 0;
}

bool LeakageFailed(const GradingSettings& s, double ir) {
  if (s.ifldl != 1) return false;
  if (s.showmoshi == 1) return ir < s.ldlmin || ir > s.ldlmax;
  return std::fabs(ir - s.ldlstand) > s.ldlpiancha;
}

bool OutsideVfWindow(const GradingSettings& s, double vf) { return vf < s.Vfmin || vf > s.vfmax; }

namespace {

BinDecision Reject(const BinModel& model, RejectKind kind, std::string name) {
  BinDecision d;
  d.number = model.RejectBin(kind);
  d.name = std::move(name);
  d.state = kSortReject;
  d.reject = kind;
  return d;
}

}  // namespace

BinDecision DecideCombined(const BinModel& model, const GradingSettings& s, const GradingValues& v) {
  const bool leak = LeakageFailed(s, v.leakage);
  const bool window = OutsideVfWindow(s, v.vf);
  BinValues bv;
  bv.vf = v.vf;
  bv.flux = v.flux;
  bv.x = v.x;
  bv.y = v.y;
  bv.dominant = v.dominant;
  bv.peak = v.peak;
  bv.tc = v.tc;
  bv.ra = v.ra;
  CombinedGrade g = model.GradeCombined(1, bv);

  BinDecision d;
  // Verdict order: leakage, then the quantities in code order, then the code itself.
  static constexpr std::array<std::pair<BinItem, RejectKind>, kBinItemCount> kOrder{{
      {BinItem::Vf, RejectKind::Vf},
      {BinItem::Flux, RejectKind::Flux},
      {BinItem::XY, RejectKind::XY},
      {BinItem::Dominant, RejectKind::Dominant},
      {BinItem::Peak, RejectKind::Peak},
      {BinItem::Tc, RejectKind::Tc},
      {BinItem::Ra, RejectKind::Ra},
  }};
  if (leak) {
    d = Reject(model, RejectKind::Ir, g.code);
  } else {
    bool decided = false;
    for (const auto& [item, kind] : kOrder) {
      if (g.failed[static_cast<size_t>(item)]) {
        d = Reject(model, kind, g.code);
        decided = true;
        break;
      }
    }
    if (!decided) {
      if (g.found()) {
        d.number = static_cast<int>(g.number);
        d.name = std::move(g.code);
        d.state = kSortPass;
      } else {
        d = Reject(model, RejectKind::Other, g.code);
      }
    }
  }
  if (window) {
    d.number = s.vfbin;
    d.vfWindow = true;
  }
  return d;
}

std::vector<std::string> ReadRuleTableLines(const std::filesystem::path& path) {
  std::optional<std::string> bytes = ReadFileBytes(path);
  if (!bytes) throw RuleTableError("无法读取分选规则表 \"" + path.filename().string() + "\"");
  const std::string text = GbkToUtf8(*bytes);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

namespace {

double NumberField(const std::string& line, int n, size_t lineIndex) {
  const std::string f = CsvField(line, n);
  if (auto v = ParseFloat(f)) return *v;
  throw RuleTableError("分选规则表第 " + std::to_string(lineIndex + 1) + " 行第 " + std::to_string(n) +
                       " 列不是有效的数字：\"" + f + "\"");
}

int IntegerField(const std::string& line, int n, size_t lineIndex) {
  const std::string f = CsvField(line, n);
  if (auto v = ParseInt(f); v && *v >= INT32_MIN && *v <= INT32_MAX) return static_cast<int>(*v);
  throw RuleTableError("分选规则表第 " + std::to_string(lineIndex + 1) + " 行第 " + std::to_string(n) +
                       " 列不是有效的整数：\"" + f + "\"");
}

bool InRange(const std::string& line, int loField, size_t lineIndex, double v) {
  const double lo = NumberField(line, loField, lineIndex);
  const double hi = NumberField(line, loField + 1, lineIndex);
  return lo <= v && v <= hi;
}

bool IsBlank(std::string_view line) { return Trim(line).empty(); }

}  // namespace

BinDecision DecideRuleTable(const BinModel& model, const GradingSettings& s, const GradingValues& v,
                            const std::vector<std::string>& lines) {
  // Criteria in reject order; each with its switch and its acceptance flag (an off switch counts as accepted).
  enum Crit { kVf, kFlux, kXY, kDom, kPeak, kTc, kRa, kCrit };
  const std::array<bool, kCrit> on{s.bj5, s.bj3, s.bj6, s.bj2, s.bj4, s.bj1, s.bj7};
  std::array<bool, kCrit> accepted{};
  for (int c = 0; c < kCrit; ++c) accepted[c] = !on[c];

  const int corners = CornerCount(model.Tempdb());
  std::optional<size_t> match;
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (IsBlank(line)) continue;
    std::array<bool, kCrit> holds{};
    for (int c = 0; c < kCrit; ++c) holds[c] = !on[c];
    if (on[kVf]) holds[kVf] = InRange(line, 5, i, v.vf);
    if (on[kFlux]) holds[kFlux] = InRange(line, 7, i, v.flux / kRuleTableFluxDivisor);
    if (on[kXY]) {
      std::array<double, 12> xy{};
      for (int k = 0; k < corners * 2; ++k) xy[static_cast<size_t>(k)] = NumberField(line, 9 + k, i);
      holds[kXY] = PointInBinPolygon(std::span<const double>(xy.data(), static_cast<size_t>(corners) * 2), v.x, v.y);
    }
    if (on[kDom]) holds[kDom] = InRange(line, 21, i, v.dominant);
    if (on[kPeak]) holds[kPeak] = InRange(line, 23, i, v.peak);
    if (on[kTc]) holds[kTc] = InRange(line, 25, i, v.tc);
    if (on[kRa]) holds[kRa] = InRange(line, 27, i, v.ra);
    bool all = true;
    for (int c = 0; c < kCrit; ++c) {
      if (holds[c]) accepted[c] = true;
      all = all && holds[c];
    }
    if (all) {
      match = i;
      break;
    }
  }

  BinDecision d;
  if (match) {
    d.number = IntegerField(lines[*match], 3, *match);
    d.name = CsvField(lines[*match], 4);
    if (d.number != 0) {
      d.state = kSortPass;
      return d;
    }
  }
  const std::string name = d.name;
  const bool leak = LeakageFailed(s, v.leakage);
  if (!accepted[kVf]) return Reject(model, RejectKind::Vf, name);
  if (!accepted[kFlux]) return Reject(model, RejectKind::Flux, name);
  if (!accepted[kXY]) return Reject(model, RejectKind::XY, name);
  if (!accepted[kDom]) return Reject(model, RejectKind::Dominant, name);
  if (!accepted[kPeak]) return Reject(model, RejectKind::Peak, name);
  if (!accepted[kTc]) return Reject(model, RejectKind::Tc, name);
  if (leak) return Reject(model, RejectKind::Ir, name);
  if (!accepted[kRa]) return Reject(model, RejectKind::Ra, name);
  return Reject(model, RejectKind::Other, name);
}

BinDecision RuleTableFailureDecision(const BinModel& model) { return Reject(model, RejectKind::Other, ""); }

BinDecision NoResultDecision(const BinModel& model) { return Reject(model, RejectKind::Other, ""); }

double Efficacy(double flux, float vf, float current) {
  if (vf == 0.0f || current == 0.0f) return 0;
  return flux / (static_cast<double>(vf) * static_cast<double>(current) / 1000.0);
}

double StoredEfficacy(const GradingSettings& s, double efficacy) {
  return s.showmoshi == 1 ? efficacy : efficacy - s.gglstand;
}

std::string FlowRowCaption(int runNumber, int runSequence) {
  return std::to_string(runNumber) + "_" + std::to_string(runSequence);
}

std::vector<std::string> FlowRowMeasurementTexts(const ResultRecord& r, float current, float vf, float leakage,
                                                 double opticalPowerMw, std::string_view sdcmText,
                                                 const GradingSettings& s) {
  std::vector<std::string> t;
  t.reserve(17);
  const double flux = r[rr::kFlux];
  t.push_back(FormatDecimal(r[rr::kCct], 0));
  t.push_back(FormatDecimal(r[rr::kCct] - (s.sewen2 + s.sewen) / 2, 0));
  t.push_back(FormatDecimal(r[rr::kDominant], 1));
  t.push_back(FormatDecimal(r[rr::kPeak], 1));
  t.push_back(FormatDecimal(r[rr::kHalfWidth], 1));
  t.push_back(FormatDecimal(r[rr::kX], 4));
  t.push_back(FormatDecimal(r[rr::kY], 4));
  t.push_back(FormatDecimal(r[rr::kRa], 1));
  t.push_back(FormatDecimal(flux, 3));
  t.push_back(FormatDecimal(r.R(9), 1));
  t.push_back(FormatDecimal(opticalPowerMw, 2));
  t.push_back(FormatDecimal(vf, 3));
  t.push_back(FormatDecimal(current, 2));
  t.push_back(FormatDecimal(static_cast<double>(current) * static_cast<double>(vf) / 1000.0, 3));
  if (vf != 0.0f && current != 0.0f) t.push_back(FormatDecimal(Efficacy(flux, vf, current), 2));
  else t.push_back("0.00");
  t.emplace_back(sdcmText);
  t.push_back(FormatDecimal(leakage, 2));
  return t;
}

std::string FlowRowTime(std::chrono::system_clock::time_point now) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%y-%m-%d %H:%M:%S", &tm);
  return buf;
}

std::vector<std::string> FlowRowBinTexts(int binNumber, std::string_view binName,
                                         std::chrono::system_clock::time_point now) {
  return {std::to_string(binNumber), std::string(binName), FlowRowTime(now)};
}

}  // namespace kqb
