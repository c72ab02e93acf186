#include "caltools/Specal/wizard_model.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "caltools/common/cal_settings.h"
#include "caltools/common/plot_points.h"
#include "platform/numbers.h"

namespace kqb::specal {

SpecalState& State() {
  static SpecalState state;
  return state;
}

bool CctMatches(double measuredK, int lampK) {
  if (!std::isfinite(measuredK) || std::fabs(measuredK) > 1e12) return false;
  return std::llabs(RoundHalfEven(measuredK) - lampK) <= kCctTolerance;
}

namespace {
// ms x 1000 for the SX-E, kept within 32 bits for any time a lamp file holds.
int32_t Micro(int ms) { return static_cast<int32_t>(std::clamp<long long>(ms * 1000LL, INT32_MIN, INT32_MAX)); }
}  // namespace

WizardModel::WizardModel(DriverCalls calls, std::filesystem::path dir) : calls_(calls), dir_(std::move(dir)) {}

void WizardModel::Init() {
  const int type = cal::ReadGpType(dir_);
  State().specType = type;
  if (type >= 1 && type <= 5) checkedType_ = type;
  page_ = 0;
  backEnabled_ = false;
  nextEnabled_ = true;
}

bool WizardModel::OpenDevice() {
  const auto& s = State();
  if (s.specType == 3 && calls_.tormixopen) return calls_.tormixopen() == 0;
  if (s.specType == 4 && calls_.UcoreOpen) return calls_.UcoreOpen() != 0;
  return true;
}

void WizardModel::Next(int portIndex) {
  if (page_ == 0) {
    State().specType = checkedType_;
    OpenDevice();
    State().specPort = portIndex + 1;
  }
  nextEnabled_ = false;
  if (page_ >= kPageCount - 1) return;
  ++page_;
  if (page_ == kPageCount - 1) nextEnabled_ = false;
  backEnabled_ = true;
}

void WizardModel::Back() {
  if (page_ == 0) return;
  if (page_ == 1) backEnabled_ = false;
  nextEnabled_ = true;
  --page_;
}

StepResult WizardModel::Import(const std::filesystem::path& file) {
  StepResult out;
  const auto parsed = cal::ReadLampFile(file);
  if (!parsed.data) {
    out.message = parsed.error;
    return out;
  }
  State().lampCct = parsed.data->cctK;
  State().specTime = parsed.data->timeMs;
  out.message = "光谱标定文件导入成功！";
  return out;
}

bool WizardModel::Measure(ResultRecord& rec, bool withSetTime) {
  rec = ResultRecord{};
  const auto& s = State();
  const int t = s.specTime;
  switch (s.specType) {
    case 1:
    case 2: {
      const int mode = s.specType;
      if (withSetTime && calls_.SetInteTime) calls_.SetInteTime(s.specPort, t);
      if (!calls_.ColorTest) return false;
      return calls_.ColorTest(s.specPort, rec.data(), 0.0, 0.0, 2, mode) == 0;
    }
    case 3: return calls_.tormixColorTest && calls_.tormixColorTest(t, rec.data(), 0.0, 0.0, 2) == 0;
    case 4: return calls_.ucoreColorTest && calls_.ucoreColorTest(1, Micro(t), rec.data(), 0.0, 0.0, 2) == 0;
    case 5: return calls_.usbColorTest && calls_.usbColorTest(1, t, rec.data(), 0.0, 0.0, 2) == 0;
    default: return false;
  }
}

StepResult WizardModel::Acquire(bool fromTimer) {
  StepResult out;
  if (State().lampCct < kMinLampCct) {
    out.message = "请先导入光谱标定数据！";
    return out;
  }
  const bool ok = Measure(out.record, true);
  out.ran = true;
  out.line = cal::ResultLine(out.record);
  // A failed measurement is shown (as nothing) but never opens the way on; the repetition timer opens it only
  // on the acquisition page, so the dark step cannot be skipped.
  if (ok && (!fromTimer || page_ == 1)) {
    out.enableNext = true;
    nextEnabled_ = page_ < kPageCount - 1;
  }
  return out;
}

StepResult WizardModel::Dark() {
  StepResult out;
  const auto& s = State();
  if (!Measure(out.record, s.specType == 1)) return out;
  if (out.record[rr::kSaturation] >= kLampOnSaturation) {
    out.message = "请熄灭标准灯！";
    return out;
  }
  int rc = -1;
  switch (s.specType) {
    case 1:
    case 2:
      if (calls_.GetBack) rc = calls_.GetBack(s.specPort, s.specTime, s.specType);
      break;
    case 3:
      if (calls_.tormixGetBack) rc = calls_.tormixGetBack(s.specTime);
      break;
    case 4:
      if (calls_.ucoreGetBack) rc = calls_.ucoreGetBack(Micro(s.specTime));
      break;
    case 5:
      if (calls_.usbGetBack) rc = calls_.usbGetBack(s.specTime);
      break;
  }
  if (rc != 0) return out;  // no background stored: the way on stays closed
  const bool ok = Measure(out.record, false);
  out.ran = true;
  if (ok) {
    out.enableNext = true;
    nextEnabled_ = page_ < kPageCount - 1;
  }
  return out;
}

StepResult WizardModel::Calibrate() {
  StepResult out;
  const auto& s = State();
  if (s.lampCct < kMinLampCct) {
    out.message = "请先导入光谱标定数据！";
    return out;
  }
  Measure(out.record, false);
  if (out.record[rr::kSaturation] < kLampOnSaturation) {
    out.message = "请点亮标准灯！";
    return out;
  }
  int rc = -1;
  switch (s.specType) {
    case 1:
    case 2:
      if (calls_.converion) rc = calls_.converion(s.specPort, s.lampCct, s.specTime, s.specType);
      break;
    case 3:
      if (calls_.tormixconverion) rc = calls_.tormixconverion(s.lampCct, s.specTime);
      break;
    case 4:
      if (calls_.ucoreconverion) rc = calls_.ucoreconverion(s.lampCct, Micro(s.specTime));
      break;
    case 5:
      if (calls_.usbconverion) rc = calls_.usbconverion(s.lampCct, s.specTime);
      break;
  }
  const bool measured = Measure(out.record, false);
  out.ran = true;
  out.line = cal::ResultLine(out.record);
  // A calibration the driver refused, or a measurement that failed, is never judged a success; nor is one whose
  // table is not plausible over the visible range, whatever the lamp then reads (a table bent by a wrong dark
  // level reads its own lamp right and every other source wrong).
  bool ok = rc == 0 && measured && CctMatches(out.record[rr::kCct], s.lampCct);
  if (rc == 0 && calls_.JudgeTable) {
    const std::string wrong = calls_.JudgeTable();
    if (!wrong.empty()) {
      ok = false;
      out.line += "\n标定表异常：" + wrong;
    }
  }
  out.message = ok ? "定标成功！" : "定标失败，请重新定标！";
  return out;
}

}  // namespace kqb::specal
