#include "outside/leducore/device.h"
#include "platform/debug_output.h"
#include "platform/exception_text.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "drivers/common/calibration.h"
#include "drivers/common/photometry.h"
#include "drivers/common/spectrum.h"

namespace kqb::leducore {

namespace {

constexpr const char* kSimName = "omni1";
constexpr int kAnswerSlackMs = kqb::outside::kSimAnswerSlackMs;

DriverProfile MakeProfile(const char* stem) {
  DriverProfile p = kHalvexUsb;
  p.build = stem;
  p.stem = stem;
  p.criSamples = 15;
  p.writesSpecialIndices = true;
  p.photometry = false;  // the USB-library computation has no time in its record: photometry runs after it
  return p;
}

}  // namespace

Device::Device(const char* stem) : profile_(MakeProfile(stem)), ctx_(profile_) {
  ctx_.OnLoad();
  // The device files lie beside the program, or in the folder $KQB_LEDUCORE_DIR names (a test's program folder).
  if (const char* dir = std::getenv("KQB_LEDUCORE_DIR"); dir && *dir) ctx_.ExeDir = dir;
}

int32_t Device::Open() {
  std::lock_guard lk(mu_);
  if (!sim_.Connect()) return 0;
  std::string answer;
  if (!sim_.Ask("DEVICES", answer, kAnswerSlackMs) ||
      !kqb::outside::SimListed(kqb::outside::SimWords(answer), kSimName)) {
    sim_.Close();
    return 0;
  }
  return 1;
}

void Device::Close() {
  std::lock_guard lk(mu_);
  sim_.Close();
}

bool Device::Frame(int32_t timeUs, DriverContext::Spectrum& out) {
  // Measurements made without an open: the library opens the device on first use.
  if (!sim_.Connected() && !sim_.Connect()) return false;
  const int ms = timeUs / 1000;
  std::string answer;
  if (!kqb::outside::SimSpectrumAnswer(sim_, kSimName, kPixelCount, ms, 0, ms + kAnswerSlackMs, answer))
    return false;  // the connection is closed: the next frame connects again
  const auto w = kqb::outside::SimWords(answer);
  if (w.size() != static_cast<std::size_t>(2 + kPixelCount) || w[0] != "OK") return false;
  for (int i = 0; i < kPixelCount; ++i) {
    const std::string_view t = w[static_cast<std::size_t>(2 + i)];
    double v = 0;
    if (!kqb::outside::SimNumber(t, v)) return false;
    out[static_cast<std::size_t>(i)] = v;
  }
  return true;
}

int32_t Device::StoreDark(int32_t timeUs) {
  std::lock_guard lk(mu_);
  DriverContext::Spectrum frame{};
  if (!Frame(timeUs, frame)) return -1;
  ctx_.Background(1) = frame;
  return 0;
}

int32_t Device::Measure(int32_t timeUs, double* record, double dx, double dy, int32_t windowType) {
  std::lock_guard lk(mu_);
  return MeasureLocked(timeUs, record, dx, dy, windowType);
}

int32_t Device::MeasureLocked(int32_t timeUs, double* record, double dx, double dy, int32_t windowType) {
  if (!record) return -1;
  try {
    ctx_.LoadDriverIni();
    ctx_.XOffset = dx + ctx_.Settings.xPara;
    ctx_.YOffset = dy + ctx_.Settings.yPara;
    ctx_.WindowType = windowType;
    DriverContext::Spectrum frame{};
    if (!Frame(timeUs, frame)) return -1;
    ResultRecord rec;
    ctx_.RawSpectrum = frame;
    CalcColorUsb(ctx_, profile_, rec, 1, 1);
    // The wave data of this measurement (UcoreGetWaveData): pixel r's wavelength by the device polynomial the
    // computation just read, and its count as the spectrometer sent it.
    for (int r = 0; r < kPixelCount; ++r) {
      const auto i = static_cast<std::size_t>(r);
      ctx_.PixelWavelengths[i] = ctx_.Sensitive.Lambda(static_cast<double>(r));
      ctx_.PixelSignals[i] = frame[i];
    }
    rec[rr::kInteTime] = timeUs / 1000.0;
    DriverProfile photometric = profile_;
    photometric.photometry = true;
    ComputePhotometry(ctx_, photometric, 1, RecordSpectrum(rec), rec);
    std::memcpy(record, rec.data(), sizeof rec);
    return 0;
  } catch (...) {
    kqb::DebugOutput("leducore measurement: " + kqb::CurrentExceptionText());
    return -3;
  }
}

int32_t Device::WaveData(double* buffer) {
  std::lock_guard lk(mu_);
  if (!buffer) return -1;
  std::memcpy(buffer, ctx_.PixelWavelengths.data(), sizeof ctx_.PixelWavelengths);
  std::memcpy(buffer + kPixelCount, ctx_.PixelSignals.data(), sizeof ctx_.PixelSignals);
  return 0;
}

int32_t Device::VerifyIntensity(float standard, int32_t timeUs) {
  std::lock_guard lk(mu_);
  ctx_.LoadDriverIni();  // the factors of the other quantities stay as the file holds them
  return cal::PhotometricCalibration(
      ctx_, cal::Photometric::Intensity, standard, timeUs / 1000, 1,
      [&](ResultRecord& rec) { return MeasureLocked(timeUs, rec.data(), 0, 0, 2) == 0; });
}

int32_t Device::StandardLamp(int32_t timeUs, double& x, double& y, double& cct) {
  std::lock_guard lk(mu_);
  ctx_.LoadDriverIni();
  return cal::StandardLampCalibration(ctx_, 1, x, y, cct, [&] { return Frame(timeUs, ctx_.RawSpectrum); });
}

int32_t Device::Responsivity(int32_t lampKelvin, int32_t timeUs) {
  std::lock_guard lk(mu_);
  ctx_.LoadDriverIni();
  return cal::ResponsivityCalibration(ctx_, profile_, 1, lampKelvin, [&] { return Frame(timeUs, ctx_.RawSpectrum); });
}

}  // namespace kqb::leducore
