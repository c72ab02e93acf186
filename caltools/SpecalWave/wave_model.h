// The wavelength-offset tool's steps without the widgets: acquisition over the configured spectrometer type
// into the wave buffer, and applying an offset to "Sensitive.txt". No Qt.
#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "caltools/SpecalWave/wave_drivers.h"
#include "caltools/common/plot_points.h"
#include "drivers/common/result_record.h"

namespace kqb::specalwave {

inline constexpr int kMinSerialTime = 10;
// The serial spectrometer's set-time command carries 16 bits.
inline constexpr int kMaxSerialTime = 65535;
// A spectrum whose peak reaches the detector's full-scale count (saturation ratio 1; a little less after the
// drivers' five-point smoothing of a clipped top) has a flat, clipped line: its peak cannot be read.
inline constexpr double kSaturatedRatio = 0.98;
inline constexpr const char* kSaturatedText = "谱线饱和，请减小积分时间后重新采集！";

struct WaveState {
  int specType = 0;
  int specPort = 0;
  int specTime = 0;
};
WaveState& State();

struct AcquireOutcome {
  bool ran = false;                  // the box held a time: the chart is redrawn
  std::optional<int> correctedTime;  // the value the time box must show, when it was raised or capped
};

struct BoxMessage {
  std::string text;  // UTF-8
  std::string caption;
  bool done = false;  // the file was rewritten
};

class WaveModel {
 public:
  WaveModel(WaveCalls calls, std::filesystem::path dir);

  // Creation and every show: the type from "Specal.ini"; type 4 opens its device.
  void Init();
  // The acquisition button with the time box's text and the port list's index.
  AcquireOutcome Acquire(std::string_view timeText, int portIndex);
  // The points to plot from the wave buffer.
  std::vector<cal::PlotPoint> Points() const { return cal::WavePlot(waveBuffer_); }
  int Gauge() const { return cal::GaugePercent(record_[rr::kSaturation]); }
  const std::array<double, 4096>& WaveBuffer() const { return waveBuffer_; }
  const ResultRecord& Record() const { return record_; }
  // The last acquisition's line was clipped (its peak read from it would be wrong).
  bool Saturated() const { return saturated_; }
  // The calibration button with the offset box's text; refused after a saturated acquisition.
  BoxMessage Apply(std::string_view offsetText) const;

 private:
  WaveCalls calls_;
  std::filesystem::path dir_;
  std::array<double, 4096> waveBuffer_{};
  ResultRecord record_;
  bool saturated_ = false;
};

}  // namespace kqb::specalwave
