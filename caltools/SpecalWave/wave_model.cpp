#include "caltools/SpecalWave/wave_model.h"

#include "caltools/common/cal_settings.h"
#include "caltools/common/wave_offset.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb::specalwave {

WaveState& State() {
  static WaveState state;
  return state;
}

WaveModel::WaveModel(WaveCalls calls, std::filesystem::path dir) : calls_(calls), dir_(std::move(dir)) {}

void WaveModel::Init() {
  State().specType = cal::ReadGpType(dir_);
  if (State().specType == 4 && calls_.UcoreOpen) calls_.UcoreOpen();
}

AcquireOutcome WaveModel::Acquire(std::string_view timeText, int portIndex) {
  AcquireOutcome out;
  const auto parsed = ParseInt(Trim(timeText));
  if (!parsed) return out;
  long long t = *parsed;
  auto& s = State();
  if (s.specType != 4 && t < kMinSerialTime) t = kMinSerialTime;
  if ((s.specType == 1 || s.specType == 2) && t > kMaxSerialTime) t = kMaxSerialTime;
  if (t != *parsed) out.correctedTime = static_cast<int>(t);
  if (t > 100000) t = 100000;  // the box's own limit
  s.specTime = static_cast<int>(t);
  s.specPort = portIndex + 1;
  out.ran = true;

  // A failed measurement shows an empty chart, never the previous spectrum as if it were new.
  bool ok = true;
  switch (s.specType) {
    case 1:
    case 2:
      record_ = ResultRecord{};
      if (calls_.SetInteTime) calls_.SetInteTime(s.specPort, s.specTime);
      ok = calls_.ColorTest && calls_.ColorTest(s.specPort, record_.data(), 0.0, 0.0, 2, s.specType) == 0;
      if (ok && calls_.GetWaveData) ok = calls_.GetWaveData(waveBuffer_.data()) == 0;
      break;
    case 4:
      record_ = ResultRecord{};
      ok = calls_.ucoreColorTest && calls_.ucoreColorTest(0, s.specTime * 1000, record_.data(), 0.0, 0.0, 2) == 0;
      if (ok && calls_.UcoreGetWaveData) ok = calls_.UcoreGetWaveData(waveBuffer_.data()) == 0;
      break;
    default: break;  // no spectrometer this tool knows: nothing measured
  }
  if (!ok) {
    waveBuffer_.fill(0);
    record_ = ResultRecord{};
  }
  saturated_ = ok && record_[rr::kSaturation] >= kSaturatedRatio;
  return out;
}

BoxMessage WaveModel::Apply(std::string_view offsetText) const {
  const auto file = dir_ / "Sensitive.txt";
  BoxMessage m;
  if (saturated_) {  // an offset taken from a clipped line would move the scale by a wrong amount
    m.text = kSaturatedText;
    m.caption = "提示";
    return m;
  }
  switch (cal::ApplyWaveOffset(file, offsetText)) {
    case cal::OffsetResult::Done:
      m.text = "波长校准完成！";
      m.done = true;
      break;
    case cal::OffsetResult::Missing:
      m.text = "系统文件丢失！\r\n" + file.string();
      m.caption = "提示";
      break;
    case cal::OffsetResult::BadNumber:
    case cal::OffsetResult::WriteFailed:
      m.text = "请输入范围在 -2.0 至 2.0 之间的实数值！";
      m.caption = "提示";
      break;
  }
  return m;
}

}  // namespace kqb::specalwave
