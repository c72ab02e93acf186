// The colour computation: one frame of raw detector values in the library's RawSpectrum becomes one
// ResultRecord. The first stage (here) gives the 1-nm spectrum, the peak wavelength, the half width and the
// window figures; the later stages (colorimetry.h, cri.h, photometry.h) run between the half width and the
// writing of the record.
#pragma once
#include <array>
#include <memory>
#include <span>

#include "drivers/common/driver_context.h"
#include "drivers/common/driver_profile.h"
#include "drivers/common/result_record.h"

namespace kqb {

inline constexpr int kOneNmLast = 2040;  // the 1-nm spectrum covers 3 to 2040 nm
inline constexpr int kOneNmFirst = 3;
inline constexpr int kSmoothedCount = 2038;  // L[j], j = 0..2037, belongs to pixel j + 2

// Window of the window figures: WindowType 1 580-980, 2 380-780, 3 280-680, other 0-0.
struct Window {
  int start = 0, end = 0;
};
Window WindowOf(int windowType);

// Window figures of the 1-nm spectrum (slot k, 1 to 600, holds nm start + k and is labelled k + 379 nm).
struct WindowFigures {
  double weighted = 0;  // record field 9
  double halfSum = 0;   // record field 10
  double maximum = 1;   // record field 11
  int peakSlot = 200;
  double halfWidth = 0;  // record field 1 (CalcColor builds)
};

// What the first stage hands to the later stages, and what they hand back. The later stages are one call,
//   RunColourStages(DriverContext&, const DriverProfile&, ResultRecord&, SpectrumStage&, int pass, int channel)
// made by CalcColor and CalcColorUsb after the half width; they fill record fields 2 to 8, 12 and 716 to 733
// as the profile says (the first stage has already set the skipped ones to 0) and set tristimulusSum.
struct SpectrumStage {
  // G[n]: signal between n and n + 1 nm, n from 3 to 2040 (other indices stay 0).
  std::array<double, kOneNmLast + 1> G{};
  // CalcColor builds: smoothed, responsivity-weighted value of pixel j + 2 at L[j].
  std::array<double, kSmoothedCount> L{};
  // CalcColorUsb: processed value of pixel r at V[r].
  std::array<double, kPixelCount> V{};
  SensitiveData device;  // wavelength polynomial of this computation: device.Lambda(r)

  int windowStart = 0, windowEnd = 0;
  double darkLevel = 0;
  double signalMax = 0;        // P (CalcColor) or M (CalcColorUsb)
  double peakWavelength = 0;   // record field 0
  double peakValue = 0;        // Q
  int peakPixel = 0;           // CalcColorUsb: pixel of the peak
  double saturationRatio = 0;  // record field 14
  bool saturated = false;      // CalcColorUsb: a pixel above 4094; the later stages are not run

  // Set by the later stages: X + Y + Z of the tristimulus sums (CalcColorUsb takes its window figures only
  // when this exceeds 0.01), and the sums themselves, taken once per stage.
  double tristimulusSum = 0;
  bool sumsTaken = false;
  double sumX = 0, sumY = 0, sumZ = 0;

  // The pixel wavelengths of device (the library's grid); null: computed from device.
  const WavelengthGrid* grid = nullptr;

  WindowFigures window;  // CalcColor builds: fields 1, 9, 10, 11

  double Lambda(int r) const {
    return grid && r >= 0 && r <= kPixelCount ? grid->nm[static_cast<std::size_t>(r)]
                                              : device.Lambda(static_cast<double>(r));
  }
  // G at a whole nanometre, 0 outside 3..2040.
  double OneNm(int nm) const { return nm >= kOneNmFirst && nm <= kOneNmLast ? G[static_cast<std::size_t>(nm)] : 0.0; }
};

// Adds the value of one pixel spanning [b, a] nm (a = lambda(r) > b = lambda(r+1)) to G: the integer part m of
// a takes (m + 1 - b') * value when G[m] is still exactly 0, else (a - b') * value, with b' = max(b, m).
// Returns b'. A pixel whose m lies outside 3..2040 adds nothing.
double AccumulateOneNm(std::array<double, kOneNmLast + 1>& G, double a, double b, double value);

WindowFigures ComputeWindowFigures(const std::array<double, kOneNmLast + 1>& G, int windowStart);

// CalcColor of halvex (serial), ledtormix and ledquarnel: frame in ctx.RawSpectrum, record by the caller.
// pass 1 or 2; responsivity mode 1 applies "Scalib_CIE.txt". channel: ledquarnel's channel code (low four bits
// the background set, next four the intensity factor set); the other builds pass 1. tail: ledquarnel's 2048
// processed-frame fields behind the record (empty for the others). Throws DriverFileError when the device files
// cannot be read; the record then keeps what it had.
void CalcColor(DriverContext& ctx, const DriverProfile& profile, int channel, ResultRecord& rec, int pass,
               int responsivityMode, std::span<double> tail = {});

// A measurement as the measuring exports compute it from the frame in ctx.RawSpectrum: pass 1 into rec, with
// pass 2's colour rendering (Ra and R1 to R15); both passes of CalcColor (CalcColorUsb for that build) on the
// same frame with responsivity mode 1. inteTime: field 13 of both passes' records before the computation.
// tail: pass 1's processed frame (ledquarnel). The device files the build reads at every call are read once for
// the measurement, so both passes compute from the same device data: their first stages and tristimulus sums
// are then the same, and pass 2 takes pass 1's (but when pass 1 stores the frame as the background, which
// pass 2 then subtracts). ctx.RawSpectrum ends as pass 2 leaves it. Throws DriverFileError as CalcColor; rec
// then keeps what it had.
void MeasureFrame(DriverContext& ctx, const DriverProfile& profile, int channel, double inteTime, ResultRecord& rec,
                  std::span<double> tail = {});

// CalcColorUsb of halvex (SX-A through the outside USB library). Responsivity mode 2 leaves the table out.
void CalcColorUsb(DriverContext& ctx, const DriverProfile& profile, ResultRecord& rec, int pass, int responsivityMode);

// First stage alone (steps up to the half width), for the computation and its tests. Returns null when the
// background-storing pass ends the computation (ledquarnel).
std::unique_ptr<SpectrumStage> RunFirstStage(DriverContext& ctx, const DriverProfile& profile, int channel,
                                             int responsivityMode);
std::unique_ptr<SpectrumStage> RunFirstStageUsb(DriverContext& ctx, const DriverProfile& profile, int responsivityMode);

}  // namespace kqb
