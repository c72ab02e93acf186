// Calibrations of the driver libraries, written once for all builds: the responsivity calibration against a
// lamp treated as a blackbody ("Scalib_CIE.txt" beside the executable), the photometric calibrations (flux,
// intensity and power factors of [DINGBIAO]), the standard-lamp colour calibration ("scalib_CIE.txt" and the
// y offset in DriverDir), the dark-spectrum series ("time_<ms>.jf") and the two photometric read-outs.
//
// Each library hands in its transport as a callback; the code here never asks which library it runs in, only
// what its profile says. The callbacks run in the caller's thread, as every export does. None of these
// functions writes a file from a failed acquisition, and every file they write is replaced whole or not at all.
//
// Usage from a library's export (ledtormix, for instance):
//   return kqb::cal::ResponsivityCalibration(ctx, kqb::kLedtormix, 1, lampK,
//                                            [&] { return AcquireCh375(timeMs); });
#pragma once
#include <array>
#include <functional>
#include <vector>

#include "drivers/common/driver_context.h"
#include "drivers/common/driver_profile.h"
#include "drivers/common/result_record.h"

namespace kqb::cal {

// ---------------------------------------------------------------------------------------------------------
// Transport callbacks.

// Takes one frame into ctx.RawSpectrum. true: a complete, fresh frame is there. false: nothing usable was
// acquired (port or device not opened, command not sent, frame incomplete, time not reached); the calibration
// then stops and writes nothing. It may raise; the calibration treats that as a failure of its own.
using AcquireFrame = std::function<bool()>;

// The library's own measurement export into a record (the photometric calibrations run it with VerifyFlag
// set). true: the record was filled by a successful measurement.
using MeasureRecord = std::function<bool(ResultRecord& record)>;

// One frame into ctx.RawSpectrum at the given integration time (ms); as AcquireFrame.
using AcquireFrameAt = std::function<bool(int timeMs)>;

// ---------------------------------------------------------------------------------------------------------
// Constants and formulas.

inline constexpr double kFirstRadiationConstant = 3.74177e20;  // wavelength in nm
inline constexpr double kSecondRadiationConstant = 1.4388e7;   // nm K
inline constexpr double kPlanckBase = 2.7182;                  // base of the exponential, as the station uses it
inline constexpr double kFactorCeiling = 2;                    // responsivity factors above it are stored as it
inline constexpr double kCountFloor = 15;                      // pixel counts up to it count as it
inline constexpr double kLuminousEfficacy = 683;               // lm/W
inline constexpr double kIntensityScale = 5000;
inline constexpr int kLampSearchFirstK = 1700;
inline constexpr int kLampSearchLastK = 4500;
inline constexpr double kDefaultXTolerance = 0.0001;
inline constexpr double kWeakSignalPeak = 6000;  // smoothed peak / 20000 must reach 0.3

// 3.74177e20 / ((2.7182^(1.4388e7 / (T nm)) - 1) nm^5). 0 when T or nm is not positive.
double Planck(double nm, double kelvin);

// Factor of one pixel: Planck(lambda, lampK) / max(count, 15) where count > 15 counts as itself, capped at 2.
double ResponsivityFactor(double lambdaNm, double lampKelvin, double count);

// S(record): the record's spectrum at 380, 390, ..., 780 nm weighted with V(lambda).
double PhotometricSum(const ResultRecord& record);

// ---------------------------------------------------------------------------------------------------------
// Responsivity calibration (converion, usbconverion, tormixconverion, quarnelconverion).
//
// Reads "Sensitive.txt" beside the executable (lines 1-6 numbers, 7 and 8 integers), takes one frame, runs the
// colour computation of `build` once without the responsivity table (second pass; the USB form first pass),
// which leaves ctx.RawSpectrum processed, and writes the 2040 factors of pixels 1 to 2040 to "Scalib_CIE.txt"
// beside the executable in the library's format (profile.responsivityFormat).
// channel: ledquarnel's channel code (background set); 1 for the others.
// 0 written; -1 when the file is bad, the lamp temperature is not positive, the frame was not acquired, its dark
// pixels are lit, the computation failed or the table could not be written (the old table then stays whole).
inline constexpr int kCalibrated = 0;
// The computation's dark level is the mean of frame values 12 to 29, which no light reaches. The calibration
// refuses a frame in which they are not flat (a spread above 30 counts and above 2 % of the frame's signal):
// light leaking into them would raise the dark level and bend the table. Empty when they are dark, else what
// is wrong.
inline constexpr int kDarkPixelFirst = 12, kDarkPixelLast = 29;
inline constexpr double kDarkSpreadCounts = 30, kDarkSpreadShare = 0.02;
std::string DarkPixelsLit(const DriverContext::Spectrum& frame);
inline constexpr int kCalibrationFailed = -1;
int ResponsivityCalibration(DriverContext& ctx, const DriverProfile& build, int channel, int lampKelvin,
                            const AcquireFrame& acquire);

// The 2040 factors from a processed RawSpectrum and the wavelength polynomial: factor n - 1 for pixel n.
std::vector<double> ResponsivityFactors(const DriverContext::Spectrum& processed, const SensitiveData& sensitive,
                                        int lampKelvin);

// ---------------------------------------------------------------------------------------------------------
// Photometric calibrations (MlmVerify, McdVerify, MwVerify and their twins).
//
// VerifyFlag := 1, measure, S := PhotometricSum, then
//   Flux:      kmlm := standard / S,          mlmtime := timeMs
//   Intensity: kmcd := standard / (S 5000),   mcdtime := timeMs
//   Power:     kmw  := standard / (S 5000),   mwtime  := timeMs
// With profile.channelIntensityKeys the intensity calibration also sets kmcd1N (channel code high nibble 0x10)
// or kmcd2N (any other) for the low nibble N in 1 to 4, with mcdtime1N / mcdtime2N and mcdtime := the record's
// integration time rounded; for other low nibbles only kmcd and mcdtime (:= timeMs) change.
// Then SaveDriverIni; VerifyFlag := 0 on every path.
// 0 saved; -1 when the measurement failed or S is not positive (factors and file untouched); -2 when the
// settings file could not be written (the factors in memory are put back, so they match the file).
enum class Photometric { Flux, Intensity, Power };
inline constexpr int kSaveFailed = -2;
int PhotometricCalibration(DriverContext& ctx, Photometric quantity, float standard, int timeMs, int channel,
                           const MeasureRecord& measure);

// ---------------------------------------------------------------------------------------------------------
// Standard-lamp colour calibration (kqbspset and its twins).
//
// x, y carry the lamp's known chromaticity on entry. Takes one frame, removes dark level and background (the
// background set of `channel`), smooths, checks the signal, reads "Sensitive.txt" in DriverDir (line 7 names
// "<line 7>.kqbsp" in DriverDir), then searches 1700 to 4500 K for the colour temperature whose factors
// reproduce the lamp's x within the tolerance (profile.precisionKey: [<stem>] mprecision, else 0.0001).
// On a match: xPara := 0, yPara := lamp y - measured y (four decimals), "xpara"/"ypara" written into the
// settings file, the 2048 factors into DriverDir "scalib_CIE.txt" ("0.00000000"), and x, y, cct := the measured
// chromaticity and its McCamy temperature.
// With profile.standardLampLoadsSettings the settings file is read first.
enum StandardLampResult : int {
  kLampCalibrated = 0,
  kLampNoMatch = 1,     // no temperature matched; nothing changed
  kLampNoDataFile = 2,  // no ".kqbsp" for the device; nothing changed
  kLampError = 3,       // an error (logged), a failed acquisition or a failed write; nothing changed
  kLampTooWeak = 4      // smoothed peak below 6000 counts; nothing changed
};
int StandardLampCalibration(DriverContext& ctx, int channel, double& x, double& y, double& cct,
                            const AcquireFrame& acquire);

// Colour-temperature search on prepared data, for the calibration and its tests.
struct LampSearchInput {
  std::array<double, kPixelCount - 10> F{};  // F[i]: 5-point mean of the processed frame, centred on pixel i + 2
  StandardLampData lamp;                     // s1..s6, D, tc of the ".kqbsp" file
  double lampX = 0;
  double tolerance = kDefaultXTolerance;
};
struct LampSearchResult {
  bool matched = false;
  int kelvin = 0;               // the matching temperature
  int trials = 0;               // temperatures evaluated
  double x = 0, y = 0;          // chromaticity at the match
  std::vector<double> factors;  // f[0..2047] at the match
};
LampSearchResult SearchLampTemperature(const LampSearchInput& in);

// The standard-lamp factor of one pixel: min(2, D (2.7182^(c2/(tc l)) - 1) / (2.7182^(c2/(T l)) - 1)).
double LampFactor(double d, double lambdaNm, double lampTc, double kelvin);

// ---------------------------------------------------------------------------------------------------------
// Dark-spectrum series (halvex ReadBack: "time_<ms>.jf" files in DriverDir).
//
// For each time t of 10, 25, 50, 100, 200, 400, 800, 1200, 2400 ms: a frame at t, dark := mean of pixels 12 to
// 29, pixel k := max(0, dark - raw) (k = 0..2041), BackgroundSpectrum := those values, DriverDir "time_<t>.jf".
// 0 after all nine; otherwise the time whose frame failed or whose file could not be written (the files of the
// earlier times stay written, the failing time's file and background are untouched).
int DarkSpectrumSeries(DriverContext& ctx, const AcquireFrameAt& acquireAt);

// ---------------------------------------------------------------------------------------------------------
// Photometric read-outs of a record (ReadLmW, ReadLmS and their twins). They touch no state.

// Radiant power in mW of a source of the given flux: W flux 1000 / S / 683, with W the record's spectrum at
// 380, 390, ..., 780 nm plus, with profile.lmwAddsInfrared, every nm from 781 to 980. -1 when S is 0; -2 when
// the result is not a finite number.
double ReadLmW(const DriverProfile& profile, double flux, const ResultRecord& record);

// Flux between two wavelengths on the 10 nm grid: B flux / S, B the V-weighted sum from (from-380) div 10 to
// (to-380) div 10. -1 when to <= from; -2 when either lies outside 380..780; -3 when S is 0; -4 when the result
// is not a finite number.
double ReadLmS(int fromNm, int toNm, double flux, const ResultRecord& record);

}  // namespace kqb::cal
