#include "drivers/common/spectrum.h"

#include <algorithm>
#include <cmath>

#include "drivers/common/colorimetry.h"
#include "platform/numbers.h"

namespace kqb {

namespace {

constexpr int kWindowSlots = 600;
constexpr int kSlotLabelOffset = 379;  // slot k is labelled k + 379 nm whatever the window
constexpr int kDarkFirst = 12, kDarkLast = 29;
constexpr int kProcessedPixels = 2042;  // frame values 2042..2047 carry no signal
constexpr int kDefaultFullScale = 36660;

double DarkLevel(const DriverContext::Spectrum& raw) {
  double s = 0;
  for (int r = kDarkFirst; r <= kDarkLast; ++r) s += raw[static_cast<std::size_t>(r)];
  return s / (kDarkLast - kDarkFirst + 1);
}

double Finite(double v) { return std::isfinite(v) ? v : 0.0; }

// AccumulateOneNm over the pixels of a frame. The value of the nanometre being filled stays in a register while
// the pixels stay in it, and the next nanometre's value is read from G only when the pixels move on, so a pixel
// neither waits for the store of the one before nor for a guess of whether it moved on.
class OneNmAccumulator {
 public:
  explicit OneNmAccumulator(std::array<double, kOneNmLast + 1>& G) : G_(G) {}
  // m: the cell of a (the integer part of a when a lies in 3 to 2040 nm, else -1).
  double Add(int m, double a, double b, double value) {
    if (m < 0) return b;  // no place in the 1-nm table
    if (m > b) b = m;
    const bool moved = m != m_;
    // Read from the dummy slot while the cell is the same: that load never waits for the store just made.
    const double stored = *(moved ? &G_[static_cast<std::size_t>(m)] : &dummy_);
    const double g = moved ? stored : g_;
    const double fresh = (m + 1 - b) * value;
    const double added = g + (a - b) * value;
    g_ = g == 0 ? fresh : added;
    G_[static_cast<std::size_t>(m)] = g_;
    m_ = m;
    return b;
  }
  double Add(double a, double b, double value) {
    const int m = a >= kOneNmFirst && a < kOneNmLast + 1 ? static_cast<int>(std::trunc(a)) : -1;
    return Add(m, a, b, value);
  }

 private:
  std::array<double, kOneNmLast + 1>& G_;
  int m_ = -1;
  double g_ = 0;
  double dummy_ = 0;
};

// The processor-dependent copies are chosen by a resolver while the library is being loaded; under
// ThreadSanitizer that resolver would run instrumented before the sanitizer has started, so that build keeps
// the one default copy.
#if defined(__SANITIZE_THREAD__)
#define KQB_WIDEST_VECTORS
#else
#define KQB_WIDEST_VECTORS [[gnu::target_clones("avx2", "default")]]
#endif

// out[i] = (in[i] + in[i + 1] + in[i + 2] + in[i + 3] + in[i + 4]) / 5, with the widest vectors the processor
// has (plain adds and one division per value, so every width gives the same bits).
KQB_WIDEST_VECTORS void Smooth5(const double* in, double* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = (in[i] + in[i + 1] + in[i + 2] + in[i + 3] + in[i + 4]) / 5;
}

// The largest of floor and the values (comparisons as "v > max": a value that is not a number never counts),
// with independent running maxima so the comparisons do not wait on each other.
double MaxAtLeast(double floor, const double* v, std::size_t n) {
  double m[4] = {floor, floor, floor, floor};
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4)
    for (std::size_t k = 0; k < 4; ++k) m[k] = v[i + k] > m[k] ? v[i + k] : m[k];
  for (; i < n; ++i) m[0] = v[i] > m[0] ? v[i] : m[0];
  double r = m[0];
  for (std::size_t k = 1; k < 4; ++k) r = m[k] > r ? m[k] : r;
  return r;
}

// Device data of this computation: the files beside the executable, or the library's copies from open.
void LoadDeviceData(DriverContext& ctx, const DriverProfile& profile) {
  if (profile.readsDeviceFilesEachCall) ctx.ReadDeviceFiles(profile);
}

// Fields a computation owns and the later stages may skip: 0 unless a stage writes them. Fields 2 to 5 are
// the chromaticity stage's own.
void ClearOwnedFields(const DriverContext& ctx, const DriverProfile& profile, ResultRecord& rec) {
  for (int i = rr::kDominant; i <= rr::kCct; ++i) rec[i] = 0;
  rec[rr::kRa] = 0;
  if (profile.writesSpecialIndices) {
    for (int i = 1; i <= 15; ++i) rec.R(i) = 0;
  }
  if (profile.photometry && ctx.VerifyFlag == 0) {
    rec[rr::kFlux] = rec[rr::kIntensity] = rec[rr::kPower] = 0;
  }
}

void WriteSpectrum(const SpectrumStage& st, ResultRecord& rec) {
  for (int i = 0; i < rr::kSpectrumCount; ++i) rec[rr::kSpectrum + i] = st.OneNm(rr::kSpectrumFirstNm + i);
}

// The later stages: chromaticity, colour rendering and photometry, filling fields 2 to 8, 12 and 716 to 733
// and setting st.tristimulusSum.
void RunLaterStages(DriverContext& ctx, const DriverProfile& profile, ResultRecord& rec, SpectrumStage& st, int pass,
                    int channel, bool colourRendering) {
  RunColourStages(ctx, profile, rec, st, pass, channel, colourRendering);
}

// What CalcColor does after the first stage. A stage may be finished more than once (for another pass).
void FinishPass(DriverContext& ctx, const DriverProfile& profile, int channel, ResultRecord& rec, SpectrumStage& st,
                int pass, std::span<double> tail, bool colourRendering) {
  ClearOwnedFields(ctx, profile, rec);
  RunLaterStages(ctx, profile, rec, st, pass, channel, colourRendering);

  rec[rr::kPeak] = st.peakWavelength;
  rec[rr::kHalfWidth] = st.window.halfWidth;
  rec[rr::kWindowWeighted] = st.window.weighted;
  rec[rr::kWindowHalfSum] = st.window.halfSum;
  rec[rr::kWindowMax] = st.window.maximum;
  rec[rr::kSaturation] = st.saturationRatio;
  WriteSpectrum(st, rec);
  if (profile.recordTail) {
    const std::size_t n = std::min(tail.size(), ctx.ProcessedFrame.size());
    std::copy_n(ctx.ProcessedFrame.begin(), n, tail.begin());
  }
}

// What CalcColorUsb does after its first stage; as FinishPass.
void FinishPassUsb(DriverContext& ctx, const DriverProfile& profile, ResultRecord& rec, SpectrumStage& st, int pass,
                   bool colourRendering);

}  // namespace

Window WindowOf(int windowType) {
  switch (windowType) {
    case 1: return {580, 980};
    case 2: return {380, 780};
    case 3: return {280, 680};
    default: return {0, 0};
  }
}

double AccumulateOneNm(std::array<double, kOneNmLast + 1>& G, double a, double b, double value) {
  return OneNmAccumulator(G).Add(a, b, value);
}

WindowFigures ComputeWindowFigures(const std::array<double, kOneNmLast + 1>& G, int windowStart) {
  std::array<double, kWindowSlots + 1> W{};
  for (int k = 1; k <= kWindowSlots; ++k) {
    const int nm = windowStart + k;
    W[static_cast<std::size_t>(k)] = nm >= kOneNmFirst && nm <= kOneNmLast ? G[static_cast<std::size_t>(nm)] : 0;
  }
  WindowFigures f;
  double c = 0, a = 0;
  for (int k = 1; k <= kWindowSlots; ++k) {
    const double w = W[static_cast<std::size_t>(k)];
    if (w > f.maximum) {
      f.maximum = w;
      f.peakSlot = k;
      c += (k + kSlotLabelOffset) * w;
      a += w;
    }
  }
  double s = 0, h = 0;
  for (int k = 1; k <= kWindowSlots; ++k) {
    s += W[static_cast<std::size_t>(k)];
    if (a / 2 > s) h = k + kSlotLabelOffset;
  }
  if (a != 0) c /= a;
  f.weighted = c;
  f.halfSum = h;

  double right = 980, left = 380;
  const double half = f.maximum / 2;
  for (int k = f.peakSlot; k <= kWindowSlots; ++k) {
    if (half > W[static_cast<std::size_t>(k)]) {
      right = k + kSlotLabelOffset;
      break;
    }
  }
  for (int k = f.peakSlot; k >= 1; --k) {
    if (half > W[static_cast<std::size_t>(k)]) {
      left = k + kSlotLabelOffset;
      break;
    }
  }
  f.halfWidth = right - left;
  return f;
}

std::unique_ptr<SpectrumStage> RunFirstStage(DriverContext& ctx, const DriverProfile& profile, int channel,
                                             int responsivityMode) {
  auto& raw = ctx.RawSpectrum;
  auto& bg = ctx.Background(channel);
  auto st = std::make_unique<SpectrumStage>();

  const Window win = WindowOf(ctx.WindowType);
  st->windowStart = win.start;
  st->windowEnd = win.end;

  // Dark level, inversion (or not) and background.
  const double dark = DarkLevel(raw);
  st->darkLevel = dark;
  {
    // The switches once, so the loop neither reads them back after every store nor branches per pixel.
    const bool invert = profile.invertFrame, subtract = ctx.KeepBackground == 0;
    double* const out = raw.data();
    const double* const back = bg.data();
    for (std::size_t i = 0; i < static_cast<std::size_t>(kProcessedPixels); ++i) {
      double v = invert ? dark - out[i] : out[i] - dark;
      if (subtract) v -= back[i];
      out[i] = v < 0 ? 0.0 : v;
    }
    if (profile.recordTail) std::copy_n(raw.begin(), kProcessedPixels, ctx.ProcessedFrame.begin());
  }
  if (ctx.KeepBackground > 0) {
    std::copy_n(raw.begin(), kProcessedPixels, bg.begin());
    ctx.KeepBackground = 0;
    if (profile.storingPassEnds) return nullptr;
  }

  st->device = ctx.Sensitive;
  const WavelengthGrid& grid = ctx.GridFor(st->device);
  st->grid = &grid;
  const auto& f = ctx.Responsivity.f;

  // First smoothing (or the plain values) and the signal maximum, at least 1.
  std::array<double, kSmoothedCount> s;
  if (profile.firstSmoothing) {
    Smooth5(raw.data(), s.data(), s.size());
  } else {
    std::copy_n(raw.begin() + 2, s.size(), s.begin());
  }
  const double P = MaxAtLeast(1.0, s.data(), s.size());
  st->signalMax = P;

  // Noise floor.
  const int mtemp = ctx.Settings.mtemp;
  if (mtemp > 0) {
    const double t = P / mtemp;
    for (int j = 0; j < kSmoothedCount; ++j) {
      const auto i = static_cast<std::size_t>(j);
      raw[i + 2] = s[i] <= t ? 0 : s[i] - t;
    }
  }

  // Responsivity, then the centred smoothing from the values before it.
  const bool respond = profile.AppliesResponsivity(responsivityMode);
  // L0 with two zeros either side: the smoothing of the first and last values adds them.
  std::array<double, kSmoothedCount + 4> L0;
  L0[0] = L0[1] = L0[kSmoothedCount + 2] = L0[kSmoothedCount + 3] = 0.0;
  if (respond) {
    for (std::size_t i = 0; i < kSmoothedCount; ++i) L0[i + 2] = raw[i + 2] * f[i + 3];
  } else {
    std::copy_n(raw.begin() + 2, kSmoothedCount, L0.begin() + 2);
  }
  Smooth5(L0.data(), st->L.data(), kSmoothedCount);

  // 1-nm accumulation and the peak pixel.
  double Q = 1.0;
  double peak = 0;
  OneNmAccumulator oneNm(st->G);
  const auto& L = st->L;
  for (int r = 2; r <= 2039; ++r) {
    const auto i = static_cast<std::size_t>(r);
    const double Lj = L[i - 2];
    const double a = grid.nm[i];
    double b = grid.nm[i + 1];
    ctx.PixelWavelengths[i + 1] = b;  // the serial stage keeps the pixel tables (GetWaveData); the USB one none
    ctx.PixelSignals[i + 1] = raw[i] + bg[i];
    b = oneNm.Add(grid.cell[i], a, b, Lj);
    if (Lj > Q && (!profile.peakInWindowOnly || (win.start < b && b < win.end))) {
      Q = Lj;
      peak = b;
    }
  }
  st->peakValue = Q;
  st->peakWavelength = peak;

  st->window = ComputeWindowFigures(st->G, win.start);

  double fullScale = kDefaultFullScale;
  switch (profile.saturationDivisor) {
    case SaturationDivisor::SensitiveLine8: fullScale = st->device.saturationCount; break;
    case SaturationDivisor::FixedFullScale: fullScale = profile.fixedFullScale; break;
    case SaturationDivisor::FullScaleMinusDark: fullScale = profile.fixedFullScale - dark; break;
  }
  st->saturationRatio = Finite(P / fullScale);
  return st;
}

void CalcColor(DriverContext& ctx, const DriverProfile& profile, int channel, ResultRecord& rec, int pass,
               int responsivityMode, std::span<double> tail) {
  if (profile.firstStage == FirstStageKind::Usb) {
    CalcColorUsb(ctx, profile, rec, pass, responsivityMode);
    return;
  }
  if (profile.timeFromFrame) rec[rr::kInteTime] = static_cast<double>(RoundHalfEven(ctx.RawSpectrum[2046]));
  LoadDeviceData(ctx, profile);

  auto st = RunFirstStage(ctx, profile, channel, responsivityMode);
  if (!st) return;  // the background-storing pass ends here; the record is untouched
  FinishPass(ctx, profile, channel, rec, *st, pass, tail, true);
}

void MeasureFrame(DriverContext& ctx, const DriverProfile& profile, int channel, double inteTime, ResultRecord& rec,
                  std::span<double> tail) {
  const bool usb = profile.firstStage == FirstStageKind::Usb;
  ResultRecord first, second;
  first[rr::kInteTime] = inteTime;
  second[rr::kInteTime] = inteTime;
  if (ctx.KeepBackground > 0) {
    // Pass 1 stores the frame as the background: pass 2 subtracts it, so it computes on its own.
    const DriverContext::Spectrum frame = ctx.RawSpectrum;
    CalcColor(ctx, profile, channel, first, 1, 1, tail);
    ctx.RawSpectrum = frame;
    CalcColor(ctx, profile, channel, second, 2, 1);
  } else {
    // The time a serial frame carries; the first stage leaves that element as it is.
    const double frameTime = static_cast<double>(RoundHalfEven(ctx.RawSpectrum[2046]));
    // Pass 1, but for its colour rendering, which pass 2's replaces.
    if (!usb && profile.timeFromFrame) first[rr::kInteTime] = frameTime;
    LoadDeviceData(ctx, profile);
    auto st = usb ? RunFirstStageUsb(ctx, profile, 1) : RunFirstStage(ctx, profile, channel, 1);
    if (usb) FinishPassUsb(ctx, profile, first, *st, 1, false);
    else FinishPass(ctx, profile, channel, first, *st, 1, tail, false);

    // Pass 2 on the same frame and device data: its first stage and sums would be pass 1's (and ctx.RawSpectrum,
    // processed from the same frame, already holds what it would leave).
    if (!usb && profile.timeFromFrame) second[rr::kInteTime] = frameTime;
    if (usb) FinishPassUsb(ctx, profile, second, *st, 2, true);
    else FinishPass(ctx, profile, channel, second, *st, 2, {}, true);
  }
  first[rr::kRa] = second[rr::kRa];
  for (int i = 1; i <= 15; ++i) first.R(i) = second.R(i);
  rec = first;
}

std::unique_ptr<SpectrumStage> RunFirstStageUsb(DriverContext& ctx, const DriverProfile& profile,
                                                int responsivityMode) {
  auto& raw = ctx.RawSpectrum;
  const auto& bg = ctx.Background(1);
  auto st = std::make_unique<SpectrumStage>();

  // Background first, never stored here.
  for (std::size_t r = 0; r < raw.size(); ++r) {
    raw[r] -= bg[r];
    if (raw[r] < 0) raw[r] = 0;
  }
  st->device = ctx.Sensitive;
  const WavelengthGrid& grid = ctx.GridFor(st->device);
  st->grid = &grid;
  const auto& f = ctx.Responsivity.f;

  const Window win = WindowOf(ctx.WindowType);
  st->windowStart = win.start;
  st->windowEnd = win.end;

  const double dark = DarkLevel(raw);
  st->darkLevel = dark;

  // Signal maximum over 380 to 780 nm.
  double M = 0;
  for (int r = 0; r < kPixelCount; ++r) {
    const double v = raw[static_cast<std::size_t>(r)] - dark;
    const double lambda = grid.nm[static_cast<std::size_t>(r)];
    if (v > M && lambda >= 380 && lambda <= 780) M = v;
  }
  st->signalMax = M;

  const bool respond = profile.AppliesResponsivity(responsivityMode);
  double Q = 0;
  OneNmAccumulator oneNm(st->G);
  for (int r = 0; r < kPixelCount; ++r) {
    const auto i = static_cast<std::size_t>(r);
    if (raw[i] > 4094) st->saturated = true;
    const double a = grid.nm[i];
    const double b = grid.nm[i + 1];
    double v = raw[i] - dark;
    if (v < 0) v = 0;
    // Noise floor: a value under 1 % of the visible maximum is noise and counts 0; one above it is kept whole.
    // Taking the floor off every value as well would weigh a broad spectrum against a narrow one (a responsivity
    // calibrated on the lamp then reads a white 0.03 low in x).
    if (v < M / 100) v = 0;
    v *= respond ? f[i + 1] * 35 : 35;
    raw[i] = v;
    st->V[i] = v;
    oneNm.Add(grid.cell[i], a, b, v);
    if (v > Q) {
      Q = v;
      st->peakWavelength = a;
      st->peakPixel = r;
    }
  }
  st->peakValue = Q;
  st->saturationRatio = Finite(M / (profile.fixedFullScale - dark));
  return st;
}

void CalcColorUsb(DriverContext& ctx, const DriverProfile& profile, ResultRecord& rec, int pass, int responsivityMode) {
  LoadDeviceData(ctx, profile);
  auto st = RunFirstStageUsb(ctx, profile, responsivityMode);
  FinishPassUsb(ctx, profile, rec, *st, pass, true);
}

namespace {

void FinishPassUsb(DriverContext& ctx, const DriverProfile& profile, ResultRecord& rec, SpectrumStage& st, int pass,
                   bool colourRendering) {
  // Fields 0 to 715 are this computation's; 6 to 8 and 12 stay 0 unless the colour stages fill them.
  rec[rr::kHalfWidth] = 0;
  for (int i = rr::kDominant; i <= rr::kRa; ++i) rec[i] = 0;
  rec[rr::kInteTime] = 0;

  if (st.saturated) {
    // No colour values and no half width from a saturated frame, and no chromaticity: never the last LED's.
    WriteSkippedChromaticity(rec);
    rec[rr::kWindowMax] = st.peakValue;
  } else {
    RunLaterStages(ctx, profile, rec, st, pass, 1, colourRendering);

    // Half width from the pixel wavelengths at half the peak; the long side at most 780 nm. A frame without light
    // has no peak, and no pixel lies below half of nothing: its half width is 0, not the whole range.
    if (st.peakValue > 0) {
      const double half = st.peakValue / 2;
      double e1 = st.Lambda(2046);
      for (int r = st.peakPixel; r < kPixelCount; ++r) {
        if (st.V[static_cast<std::size_t>(r)] < half) {
          e1 = st.Lambda(r);
          break;
        }
      }
      double e2 = 780;
      bool crossed = false;
      for (int r = st.peakPixel; r >= 0; --r) {
        if (st.V[static_cast<std::size_t>(r)] < half) {
          e2 = st.Lambda(r);
          crossed = true;
          break;
        }
      }
      // The long side is held at 780 nm. For a line above 780 nm the cap would lie below the short side and give
      // a negative width: then the crossing actually found counts (the detector's end when there is none).
      const double found = crossed ? e2 : st.Lambda(0);
      if (e2 > 780) e2 = 780;
      if (e2 < e1) e2 = std::max(found, e1);
      rec[rr::kHalfWidth] = e2 - e1;
    }

    if (st.tristimulusSum > 0.01) {
      st.window = ComputeWindowFigures(st.G, st.windowStart);
      rec[rr::kWindowWeighted] = st.window.weighted;
      rec[rr::kWindowHalfSum] = st.window.halfSum;
      rec[rr::kWindowMax] = st.window.maximum;
    } else {
      rec[rr::kWindowMax] = st.peakValue;
    }
  }
  rec[rr::kPeak] = st.peakWavelength;
  rec[rr::kSaturation] = st.saturationRatio;
  WriteSpectrum(st, rec);
}

}  // namespace

}  // namespace kqb
