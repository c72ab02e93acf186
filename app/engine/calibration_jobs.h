// The calibration jobs of the measurement thread and the factors the calibration dialogs compute at once.
//
//   mode 10  flux calibration (FluxCalibrationDialog): the driver's intensity/flux factor from a lit standard lamp;
//   mode 11  colour calibration (ColourCalibrationDialog): the driver's standard-lamp calibration, or for the emission
//            spectrometer (type 13) the offsets [offset] xpara / ypara of "ledt4.ini";
//   mode 12  per-position flux factor (PositionFluxDialog): k<position> of [主] or [副] in "KQB7100.ini".
//
// The dialogs fill the inputs (FluxCalibrationInput, ConfigPara.StdX/StdY, ConfigPara.LmCal*) before they start
// the job; the job only reads them. InstallCalibrationJobs installs the three bodies into the job thread.
//
// Every job ending switches the external supply's output off, and nothing is written from a failed
// acquisition, a failed dark spectrum or a failed driver calibration; a failed write is reported as such. Qt-free.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/engine/config.h"
#include "app/engine/measurement_job.h"

namespace kqb {

// The driver calibration exports the jobs call, with their own argument lists (0 is success unless said).
class CalibrationCalls {
 public:
  virtual ~CalibrationCalls() = default;
  // Flux calibration: 0 saved, non-zero nothing saved.
  virtual int32_t McdVerify(int32_t port, float standard, int32_t timeMs, int32_t frameMode) = 0;  // types 1..8
  virtual int32_t UcoreMcdVerify(int32_t device, float standard, int32_t timeUs) = 0;              // type 9
  virtual int32_t tormixMlmVerify(float standard, int32_t timeMs) = 0;                             // type 11
  virtual int32_t quarnelMcdVerify(int32_t channel, float standard, int32_t timeMs) = 0;           // type 12
  // Standard-lamp colour calibration: 0 calibrated, 1 no match, 2 no calibration file, 3 error, 4 too weak.
  virtual int32_t kqbspset(int32_t port, int32_t timeMs, double* x, double* y, double* extra) = 0;
  virtual int32_t ucorekqbspset(int32_t device, int32_t timeUs, double* x, double* y, double* extra) = 0;
  virtual int32_t tormixkqbspset(int32_t timeMs, double* x, double* y, double* extra) = 0;
  virtual int32_t quarnelkqbspset(int32_t channel, int32_t timeMs, double* x, double* y, double* extra) = 0;
};

// The exports of the libraries linked into the program (halvex, leducore, ledtormix, ledquarnel).
CalibrationCalls& LinkedCalibrations();

// What the flux-calibration dialog hands to job mode 10: its standard value (Edit4) and time (Edit5, ms).
struct TFluxCalibrationInput {
  float standard = 0;
  int timeMs = 10;
};
extern TFluxCalibrationInput FluxCalibrationInput;

// The bodies of modes 10, 11 and 12 (job thread, after the prologue).
void RunFluxCalibrationJob(TTestThread& job, JobEnvironment& env, CalibrationCalls& calls);
void RunColourCalibrationJob(TTestThread& job, JobEnvironment& env, CalibrationCalls& calls);
void RunPositionFluxJob(TTestThread& job, JobEnvironment& env);
// Installs the three bodies with the given exports (which must outlive every job). Call while no job runs.
void InstallCalibrationJobs(CalibrationCalls& calls = LinkedCalibrations());

// ---- Helpers shared with the dialogs ---------------------------------------------------------------------

// The position a calibration lights from the main window's positions box: the characters before the first ","
// as a whole number. nullopt when that is not a number.
std::optional<int> FirstListedPosition(std::string_view list);
// Position count of a station (1 main [Dian] zhu, 2 deputy fu).
int StationPositionCount(const TConfigPara& cfg, int station);
// True when p names a position of the station (1 .. its count).
bool PositionOfStation(const TConfigPara& cfg, int station, int p);

// Rounds to 4 decimals, halves to even (the offsets of "ledt4.ini").
double RoundTo4Decimals(double v);

enum class FactorResult {
  Written,
  Ignored,      // the input gives no factor; nothing changed, nothing written
  WriteFailed,  // the value could not be written (the settings file is unchanged)
};

// Ra factor (RaFactorDialog): with two numbers and a positive measured value, cfg.rak := standard / measured and
// [Dian] rak is written. Anything else changes nothing.
FactorResult CalibrateRaFactor(TConfigPara& cfg, std::string_view standardText, std::string_view measuredText);

// Optical-power factor (OpticalPowerDialog): PowerCalibrationRate of the standard (mW) from the last acquisition,
// written as [dian] powerrate; the record's field is left as it is (the optical power re-reads the key). A text that is
// not a number, or no spectrum or time to divide by, writes nothing. rate, when given, receives the value written.
FactorResult CalibrateOpticalPower(const TConfigPara& cfg, std::string_view standardMwText, double* rate = nullptr);

// The per-position flux factors saved as a test type (PositionFluxDialog): "KQB7100.ini" of appPath copied to
// <appPath>/testtype/<name>/KQB7100.ini, creating that folder (and "testtype" when it is missing).
enum class FluxFactorSave {
  Saved,
  EmptyName,   // nothing touched
  BadName,     // ".", "..", a path separator or a control character; nothing touched
  CopyFailed,  // the folder or the copy failed; detail says what
};
FluxFactorSave SaveFluxFactors(const std::filesystem::path& appPath, std::string_view name,
                               std::string* detail = nullptr);

}  // namespace kqb
