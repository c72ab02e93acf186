// Spectrum acquisition of the measurement job: a dark spectrum or a lit measurement through the library of the
// configured spectrometer type, with the automatic integration-time search, and the measurement of one fixture
// position with its corrections.
#pragma once
#include <array>
#include <filesystem>
#include <optional>

#include "app/engine/config.h"
#include "app/engine/host.h"
#include "app/engine/language.h"
#include "app/engine/spectrometer_types.h"
#include "drivers/common/raised_error.h"
#include "drivers/common/result_record.h"
#include "platform/clock.h"

namespace kqb {

// The record of one measurement handed to the main window.
// Why a position has no measurement of its own (its result message carries code 5): the row says so, and it is
// never shown, exported or graded as a measured reject. None for a measured position, and for one without light
// (an empty seat), which is measured and found dark.
enum class MeasurementFailure : int {
  None = 0,
  RelayNotSwitched,       // "点亮失败"
  NoSpectrum,             // the spectrometer gave no spectrum
  NoTesterReply,          // the tester board did not answer in time
  TesterReplyUnreadable,  // the tester board's reply held no numbers
  SupplyReadsZero,        // the external supply read 0 V while it drove the LED
};

struct TTestMsg {
  ResultRecord result;  // after the per-position corrections
  float current = 0;    // mA
  float vf = 0;         // V
  float leakage = 0;    // µA
  MeasurementFailure failure = MeasurementFailure::None;
};

// The last lit record of the process (also when the device reported a failure).
extern ResultRecord LastAcquisition;

inline constexpr int kAcquireOk = 0;
inline constexpr int kAcquireDeviceFailed = -2;
inline constexpr int kAcquireRaised = kRaisedError;  // what the libraries return when an error was raised

// Emission adapter's record -> ResultRecord.
void ConvertEmissionRecord(const EmissionRecord& in, ResultRecord& out);

// Adds the emission spectrometer's own x/y offsets ([offset] xpara, ypara of "ledt4.ini") to cfg.AddX, AddY.
void AddEmissionOffsets(TConfigPara& cfg);
// False when the driver computed no chromaticity from the frame (no light, or a saturated frame): dominant
// wavelength, purity and CCT are then 0 and x, y, u, v repeat the library's last values, the previous LED's.
bool HasOwnChromaticity(const ResultRecord& r);
// Sets x, y, u, v to 0.
void ClearRepeatedChromaticity(ResultRecord& r);

// Window code of the lit exports from [dian] ledtype (1 -> 2, 2 -> 1, 3 -> 3); 0 for any other value.
int WindowCodeOfLedType(int ledtype);

// An integration time in ms as the µs the leducore exports take, held to the int range (a damaged settings file
// may hold a time whose µs no int can carry).
int LeducoreMicroseconds(int ms);

// Sum of the 701 spectrum values of a record.
double SpectrumSum(const ResultRecord& r);
// P / (S / t) from LastAcquisition and the current integration time; 0 when t or S is not positive (nothing to
// divide by: no factor is better than an infinite one).
double PowerCalibrationRate(const TConfigPara& cfg, double standardMw);
// Re-reads [dian] powerrate into cfg, then S * powerrate / t; 0 when t or S is not positive.
double OpticalPowerFromSpectrum(TConfigPara& cfg);
// The same with [Dian] powerrate already read (by ReadPowerRate from the main settings file).
double OpticalPowerFromSpectrum(TConfigPara& cfg, double powerrate);
double ReadPowerRate(const std::filesystem::path& mainIni);

class Acquisition {
 public:
  Acquisition(SpectrometerCalls& calls, JobHost& host, const TLanguageSet& texts = LanguageSet, Clock* clock = nullptr)
      : calls_(calls), host_(host), texts_(texts), clock_(clock) {}

  // lit 1 or dark 0: 0 success, -2 the device or driver reported a failure, -3 an error was raised.
  int AcquireSpectrum(TConfigPara& cfg, int lit);
  // Position p (from 1) of the current station into msg.result: 1 measured and corrected, 0 failed.
  int MeasurePosition(TConfigPara& cfg, int p, bool leakageBox, TTestMsg& msg);
  // The last MeasurePosition failed because the spectrometer gave no spectrum (it showed "光谱读取失败").
  bool SpectrumFailed() const { return spectrumFailed_; }
  // Lit measurement at the current time without search or clamp: the luminous-intensity figure; 0 on an error or
  // a failed measurement; -2 when a serial spectrometer did not take the integration time.
  double MeasureForCalibration(TConfigPara& cfg);

  // Number of lit calls made so far (for tests and the benchmark).
  int LitCalls() const { return litCalls_; }

 private:
  // One lit call of the type into buf; -2 before the copy when SetInteTime failed (sets *skipCopy).
  int LitOnce(TConfigPara& cfg, double* buf, bool& skipCopy);
  Clock& Clk() { return clock_ ? *clock_ : CurrentClock(); }

  SpectrometerCalls& calls_;
  JobHost& host_;
  const TLanguageSet& texts_;
  Clock* clock_;
  int litCalls_ = 0;
  // The integration time MeasurePosition last wrote to the settings file: the same time is not written again.
  std::optional<double> writtenTime_;
  bool spectrumFailed_ = false;
  std::array<double, kLargestRecordBytes / sizeof(double)> buffer_{};  // the longest record any driver writes
  EmissionRecord emission_{};
};

// Line 7 of "Sensitive.txt" in AppPath() as an integer: the SX-A device number. Throws std::runtime_error when the
// file or the line is missing or not a number.
int SxaDeviceNumber();

}  // namespace kqb
