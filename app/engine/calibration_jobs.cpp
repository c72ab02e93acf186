#include "app/engine/calibration_jobs.h"
#include "platform/exception_text.h"

#include <cmath>
#include <exception>
#include <string>
#include <system_error>

#include "app/engine/acquisition.h"
#include "app/engine/log.h"
#include "app/engine/product_types.h"
#include "drivers/halvex/halvex.h"
#include "drivers/ledquarnel/ledquarnel.h"
#include "drivers/ledtormix/ledtormix.h"
#include "outside/leducore/leducore.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb {

TFluxCalibrationInput FluxCalibrationInput;

namespace {

void LogLine(const std::string& text) { WriteLog(text, kLogSystem); }

class LinkedCalls final : public CalibrationCalls {
 public:
  int32_t McdVerify(int32_t port, float v, int32_t t, int32_t fm) override { return ::McdVerify(port, v, t, fm); }
  int32_t UcoreMcdVerify(int32_t dev, float v, int32_t us) override { return ::UcoreMcdVerify(dev, v, us); }
  int32_t tormixMlmVerify(float v, int32_t t) override { return ::tormixMlmVerify(v, t); }
  int32_t quarnelMcdVerify(int32_t ch, float v, int32_t t) override { return ::quarnelMcdVerify(ch, v, t); }
  int32_t kqbspset(int32_t port, int32_t t, double* x, double* y, double* e) override {
    return ::kqbspset(port, t, x, y, e);
  }
  int32_t ucorekqbspset(int32_t dev, int32_t us, double* x, double* y, double* e) override {
    return ::ucorekqbspset(dev, us, x, y, e);
  }
  int32_t tormixkqbspset(int32_t t, double* x, double* y, double* e) override { return ::tormixkqbspset(t, x, y, e); }
  int32_t quarnelkqbspset(int32_t ch, int32_t t, double* x, double* y, double* e) override {
    return ::quarnelkqbspset(ch, t, x, y, e);
  }
};

// The common steps of the three jobs over the job's routines and the window host.
class CalibrationRun {
 public:
  CalibrationRun(TTestThread& job, JobEnvironment& env) : job_(job), env_(env), cfg_(*env.cfg) {}
  // Every ending leaves the external supply off, whatever path the job took.
  ~CalibrationRun() {
    try {
      job_.SetSupplyOutput(false);
    } catch (...) {
      WriteLog("calibration: switching the supply's output off failed: " + CurrentExceptionText(), kLogSystem);
    }
  }

  TConfigPara& Cfg() { return cfg_; }
  const TLanguageSet& T() const { return *env_.texts; }
  JobHost& Host() { return *env_.host; }
  SpectrometerCalls& Spec() { return *env_.spectrometers; }
  void Status(const std::string& s) { Host().ShowStatus(s); }
  void Tip(const std::string& s) { Host().ShowTip(s); }
  void Close(JobDialog d) { Host().CloseDialog(d); }
  void Supply(bool on) { job_.SetSupplyOutput(on); }
  void LightDelay() {
    if (const int ms = LightDelayMs(cfg_); ms > 0) Clk().SleepMs(ms);
  }
  bool AcquireLit() { return job_.Acq().AcquireSpectrum(cfg_, 1) == kAcquireOk; }
  // The test current. A tester board that cannot take it (none was found, or its port is lost) fails this step
  // like an unknown supply, with the port's text in the status bar, instead of ending the job without a word.
  bool CurrentSet() {
    try {
      return job_.SetTestCurrent() != 0;
    } catch (const SerialPortError& e) {
      LogLine(std::string("calibration: the test current could not be sent: ") + e.what());
      Host().ShowStatusPanel(1, T().TextSerialPortNotOpened);
      return false;
    }
  }
  bool Relay(const TConfigPara& lighting, int position) {
    return env_.boards && env_.boards->SwitchRelay(lighting, position) == 1;
  }
  // The position of modes 10 and 11: the first number of the main window's positions box, within the current
  // station.
  std::optional<int> ListedPosition() {
    const std::optional<int> p = FirstListedPosition(Host().ReadPositionList());
    if (!p || !PositionOfStation(cfg_, cfg_.Station == 2 ? 2 : 1, *p)) return std::nullopt;
    return p;
  }
  // The dark spectrum by type before a calibration; false when the device reported a failure. Types 10 (and 13
  // where storeEmission is false) store none.
  bool StoreDark(bool storeEmission) {
    const int type = cfg_.Port2;
    const int t = cfg_.jifentime;
    int rc = 0;
    switch (PathOfType(type)) {
      case AcquisitionPath::HalvexSerial: rc = Spec().GetBack(type, t, cfg_.guangputype == 1 ? 1 : 2); break;
      case AcquisitionPath::Leducore: rc = Spec().ucoreGetBack(1, LeducoreMicroseconds(t)); break;
      case AcquisitionPath::Ledtormix: rc = Spec().tormixGetBack(t); break;
      case AcquisitionPath::Ledquarnel: rc = Spec().quarnelGetBack(1, t); break;
      case AcquisitionPath::Emission:
        if (storeEmission) rc = Spec().RQ_Emission_DarkStorage(static_cast<float>(t), 2, 5);
        break;
      case AcquisitionPath::HalvexUsb:
      case AcquisitionPath::None: break;
    }
    if (rc != 0)
      LogLine("calibration: dark spectrum of type " + std::to_string(type) + " failed (" + std::to_string(rc) + ")");
    return rc == 0;
  }
  void Error(const std::exception& e) {
    LogLine(std::string("calibration job ") + std::to_string(job_.Mode()) + ": " + e.what());
    Host().ShowError(e.what());
  }

 private:
  Clock& Clk() { return env_.clock ? *env_.clock : CurrentClock(); }

  TTestThread& job_;
  JobEnvironment& env_;
  TConfigPara& cfg_;
};

std::filesystem::path MainIniPath() { return ResolveNoCase(AppPath() / ConfigFileName(ConfigFile::Main)); }

}  // namespace

CalibrationCalls& LinkedCalibrations() {
  static LinkedCalls calls;
  return calls;
}

// ---- helpers ---------------------------------------------------------------------------------------------

std::optional<int> FirstListedPosition(std::string_view list) {
  const std::size_t comma = list.find(',');
  const std::optional<long long> v = ParseInt(Trim(list.substr(0, comma)));
  if (!v || *v < -1000000 || *v > 1000000) return std::nullopt;
  return static_cast<int>(*v);
}

int StationPositionCount(const TConfigPara& cfg, int station) { return station == 2 ? cfg.fu : cfg.zhu; }

bool PositionOfStation(const TConfigPara& cfg, int station, int p) {
  return p >= 1 && p <= StationPositionCount(cfg, station) && p <= PositionArraySize(cfg);
}

double RoundTo4Decimals(double v) { return static_cast<double>(RoundHalfEven(v * 10000.0)) / 10000.0; }

// ---- mode 10 -----------------------------------------------------------------------------------------------

void RunFluxCalibrationJob(TTestThread& job, JobEnvironment& env, CalibrationCalls& calls) {
  CalibrationRun run(job, env);
  TConfigPara& cfg = run.Cfg();
  const auto& T = run.T();
  const JobDialog dlg = JobDialog::FluxCalibration;

  if (!run.AcquireLit()) {
    run.Status(T.TextSpectrumReadFailed);
    return;
  }
  if (!run.CurrentSet()) {
    run.Tip(T.TextLumenCalibrationFailed);
    run.Close(dlg);
    return;
  }
  const std::optional<int> pos = run.ListedPosition();
  if (!pos) {
    run.Tip(T.TextLightPositionEmpty);
    return;
  }
  run.Supply(true);
  if (!run.Relay(cfg, *pos)) {
    run.Status(T.TextLighteningFailed);
    run.Tip(T.TextLumenCalibrationFailed);
    run.Close(dlg);
    return;
  }
  run.LightDelay();
  try {
    const float v = FluxCalibrationInput.standard;
    const int t = FluxCalibrationInput.timeMs;
    const int type = cfg.Port2;
    // The export's result decides the message: a calibration that saved nothing is never reported as done.
    int rc = 0;
    switch (PathOfType(type)) {
      case AcquisitionPath::Ledtormix: rc = calls.tormixMlmVerify(v, t); break;
      case AcquisitionPath::Ledquarnel: rc = calls.quarnelMcdVerify(1, v, t); break;
      case AcquisitionPath::Leducore: rc = calls.UcoreMcdVerify(1, v, LeducoreMicroseconds(cfg.jifentime)); break;
      case AcquisitionPath::HalvexSerial:
        if (cfg.guangputype == 1 || cfg.guangputype == 2) {
          rc = calls.McdVerify(type, v, t, cfg.guangputype);
        } else {
          LogLine("flux calibration: [Dian] guangputype " + std::to_string(cfg.guangputype) + " calls nothing");
          rc = -1;
        }
        break;
      case AcquisitionPath::HalvexUsb:
      case AcquisitionPath::Emission:
      case AcquisitionPath::None:
        run.Tip(T.TextLumenCalibrationFailed);
        run.Close(dlg);
        return;
    }
    if (rc != 0) LogLine("flux calibration: the driver saved nothing (" + std::to_string(rc) + ")");
    if (!run.Relay(cfg, 0)) {
      run.Status(T.TextResetFailed);
      return;
    }
    run.Supply(false);
    const std::string& text = rc == 0 ? T.TextLumenCalibrationSucceed : T.TextLumenCalibrationFailed;
    run.Tip(text);
    run.Close(dlg);
    run.Status(text);
    run.Relay(cfg, 0);
  } catch (const std::exception& e) {
    run.Error(e);
  }
}

// ---- mode 11 -----------------------------------------------------------------------------------------------

void RunColourCalibrationJob(TTestThread& job, JobEnvironment& env, CalibrationCalls& calls) {
  CalibrationRun run(job, env);
  TConfigPara& cfg = run.Cfg();
  const auto& T = run.T();
  // From the calibration on, the ending shows the dialog idle (the run's ending switches the supply off).
  struct Idle {
    CalibrationRun& run;
    bool armed = false;
    ~Idle() {
      if (!armed) return;
      try {
        run.Host().ShowDialogStatus(JobDialog::ColourCalibration, run.T().TextTestIdle);
      } catch (...) {
        WriteLog("colour calibration: showing the idle text failed: " + CurrentExceptionText(), kLogSystem);
      }
    }
  } idle{run};

  if (!run.AcquireLit()) {
    run.Status(T.TextSpectrumReadFailed);
    return;
  }
  if (!run.CurrentSet()) {
    run.Tip(T.TextSpectrumCalibrationFailed);
    return;
  }
  const std::optional<int> pos = run.ListedPosition();
  if (!pos) {
    run.Tip(T.TextLightPositionEmpty);
    return;
  }
  if (!run.Relay(cfg, 0)) {
    run.Status(T.TextLighteningFailed);
    run.Tip(T.TextLighteningFailed);
    return;
  }
  run.Supply(false);
  run.LightDelay();
  if (!run.StoreDark(true)) {
    // A calibration against a stale dark spectrum would store a wrong table.
    run.Status(T.TextBackgroundFailed);
    run.Tip(T.TextBackgroundFailed);
    return;
  }
  run.Supply(true);
  if (!run.Relay(cfg, *pos)) {
    run.Status(T.TextLighteningFailed);
    run.Tip(T.TextLighteningFailed);
    return;
  }
  run.LightDelay();
  idle.armed = true;
  try {
    const int type = cfg.Port2;
    const int t = cfg.jifentime;
    double extra = 0;
    std::optional<int> code;
    switch (PathOfType(type)) {
      case AcquisitionPath::HalvexSerial: code = calls.kqbspset(type, t, &cfg.StdX, &cfg.StdY, &extra); break;
      case AcquisitionPath::Leducore:
        code = calls.ucorekqbspset(1, LeducoreMicroseconds(t), &cfg.StdX, &cfg.StdY, &extra);
        break;
      case AcquisitionPath::Ledtormix: code = calls.tormixkqbspset(t, &cfg.StdX, &cfg.StdY, &extra); break;
      case AcquisitionPath::Ledquarnel: code = calls.quarnelkqbspset(1, t, &cfg.StdX, &cfg.StdY, &extra); break;
      case AcquisitionPath::Emission: {
        EmissionRecord rec;
        if (run.Spec().RQ_Emission_GetData(static_cast<float>(t), 2, 5, 0, 0, rec.data()) != 0) {
          code = 1;
        } else if (rec[30] / 65535.0 < 0.3) {
          // Too weak a signal to take offsets from: nothing is written, and the operator is told why.
          code = 4;
        } else {
          IniFile ini(ResolveNoCase(AppPath() / "ledt4.ini"), IniFile::Mode::Deferred);
          ini.WriteFloat("offset", "xpara", RoundTo4Decimals(cfg.StdX - static_cast<double>(rec[0])));
          ini.WriteFloat("offset", "ypara", RoundTo4Decimals(cfg.StdY - static_cast<double>(rec[1])));
          if (ini.UpdateFile()) {
            code = 0;
          } else {
            run.Host().ShowError("\"ledt4.ini\" cannot be written; the offsets are unchanged");
          }
        }
        break;
      }
      case AcquisitionPath::HalvexUsb:
      case AcquisitionPath::None: run.Tip(T.TextSpectrometerTypeNotSupported); break;
    }
    if (code) {
      switch (*code) {
        case 0: run.Tip(T.TextCalibrationFinished); break;
        case 1: run.Tip(T.TextCalibFailedAdjustTime); break;
        case 2: run.Tip(T.TextCalibFailedNoFile); break;
        case 3: run.Tip(T.TextCalibAbnormal); break;
        case 4: run.Tip(T.TextCalibFailedLowEnergy); break;
        default: LogLine("colour calibration: code " + std::to_string(*code)); break;
      }
    }
  } catch (const std::exception& e) {
    run.Error(e);
  }
}

// ---- mode 12 -----------------------------------------------------------------------------------------------

void RunPositionFluxJob(TTestThread& job, JobEnvironment& env) {
  CalibrationRun run(job, env);
  TConfigPara& cfg = run.Cfg();
  const auto& T = run.T();
  // The dialog's label shows "testing" from its start; every ending gives it back its idle text.
  struct Idle {
    CalibrationRun& run;
    ~Idle() {
      try {
        run.Host().ShowDialogStatus(JobDialog::PositionFlux, run.T().TextTestIdle);
      } catch (...) {
        WriteLog("position flux calibration: showing the idle text failed: " + CurrentExceptionText(), kLogSystem);
      }
    }
  } idle{run};

  if (!run.AcquireLit()) {
    run.Status(T.TextSpectrumReadFailed);
    return;
  }
  if (!run.CurrentSet()) {
    run.Tip(T.TextLumenCalibrationFailed);
    return;
  }
  const int station = cfg.LmCalStation == 2 ? 2 : 1;
  const int pos = cfg.LmCalPosition;
  if (!PositionOfStation(cfg, station, pos)) {
    run.Tip(T.TextLightPositionEmpty);
    return;
  }
  // The LED is lit with the channels of the station whose factor is written (the deputy's raised by num1),
  // so the factor always belongs to the LED that was measured.
  TConfigPara stationCfg;
  const TConfigPara* lighting = &cfg;
  if (station != (cfg.Station == 2 ? 2 : 1)) {
    stationCfg = cfg;
    stationCfg.Station = station;
    TPositionArrays scratch;
    ReadJobSettings(stationCfg, scratch);
    lighting = &stationCfg;
  }
  if (!run.Relay(cfg, 0)) {
    run.Status(T.TextLighteningFailed);
    run.Tip(T.TextLighteningFailed);
    return;
  }
  run.Supply(false);
  run.LightDelay();
  if (!run.StoreDark(false)) {
    run.Status(T.TextBackgroundFailed);
    run.Tip(T.TextBackgroundFailed);
    return;
  }
  run.Supply(true);
  if (!run.Relay(*lighting, pos)) {
    run.Status(T.TextLighteningFailed);
    run.Tip(T.TextLighteningFailed);
    return;
  }
  run.LightDelay();
  try {
    const double m = job.Acq().MeasureForCalibration(cfg);
    if (!(m > 0) || !std::isfinite(m)) {
      run.Tip(T.TextLumenCalibrationFailed);
      return;
    }
    const double factor = cfg.LmCalStandard / m;
    IniFile ini(MainIniPath());
    ini.WriteFloat(StationSection(station), "k" + std::to_string(pos), factor);
    if (ini.LastWriteOk()) {
      run.Tip(T.TextCalibrationFinished);
    } else {
      run.Host().ShowError("\"KQB7100.ini\" cannot be written; the flux factor is unchanged");
    }
    if (!run.Relay(cfg, 0)) {
      run.Status(T.TextLighteningFailed);
      run.Tip(T.TextLighteningFailed);
      return;
    }
    run.Supply(false);
  } catch (const std::exception& e) {
    run.Error(e);
  }
}

void InstallCalibrationJobs(CalibrationCalls& calls) {
  CalibrationCalls* c = &calls;
  SetJobBody(10, [c](TTestThread& job, JobEnvironment& env) { RunFluxCalibrationJob(job, env, *c); });
  SetJobBody(11, [c](TTestThread& job, JobEnvironment& env) { RunColourCalibrationJob(job, env, *c); });
  SetJobBody(12, [](TTestThread& job, JobEnvironment& env) { RunPositionFluxJob(job, env); });
}

// ---- factors computed at once ------------------------------------------------------------------------------

FactorResult CalibrateRaFactor(TConfigPara& cfg, std::string_view standardText, std::string_view measuredText) {
  const std::optional<double> standard = ParseFloat(Trim(standardText));
  const std::optional<double> measured = ParseFloat(Trim(measuredText));
  if (!standard || !measured || !(*measured > 0) || !std::isfinite(*standard) || !std::isfinite(*measured))
    return FactorResult::Ignored;
  cfg.rak = *standard / *measured;
  return WriteConfigKeys(cfg, {{"Dian", "rak"}}) ? FactorResult::Written : FactorResult::WriteFailed;
}

FactorResult CalibrateOpticalPower(const TConfigPara& cfg, std::string_view standardMwText, double* rate) {
  const std::optional<double> standard = ParseFloat(Trim(standardMwText));
  if (!standard || !std::isfinite(*standard)) return FactorResult::Ignored;
  const double r = PowerCalibrationRate(cfg, *standard);
  if (r == 0 || !std::isfinite(r)) return FactorResult::Ignored;
  TConfigPara copy = cfg;  // the record's own field stays as it is
  copy.powerrate = r;
  if (rate) *rate = r;
  return WriteConfigKeys(copy, {{"Dian", "powerrate"}}) ? FactorResult::Written : FactorResult::WriteFailed;
}

FluxFactorSave SaveFluxFactors(const std::filesystem::path& appPath, std::string_view name, std::string* detail) {
  if (name.empty()) return FluxFactorSave::EmptyName;
  if (!IsSafeTestTypeName(name)) return FluxFactorSave::BadName;
  const std::filesystem::path folder = TestTypeRoot(appPath) / std::string(name);
  std::error_code ec;
  const bool existed = std::filesystem::exists(folder, ec);
  std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder)) {
    if (detail) *detail = folder.string() + ": " + (ec ? ec.message() : std::string("not a folder"));
    return FluxFactorSave::CopyFailed;
  }
  const std::filesystem::path src = ResolveNoCase(appPath / ConfigFileName(ConfigFile::Main));
  const std::filesystem::path dst = folder / ConfigFileName(ConfigFile::Main);
  if (!std::filesystem::exists(src) || !CopyFileOverwrite(src, dst)) {
    if (detail) *detail = src.string() + " -> " + dst.string();
    // A folder made for this save and left empty would be offered as a test type.
    if (!existed) std::filesystem::remove(folder, ec);
    return FluxFactorSave::CopyFailed;
  }
  return FluxFactorSave::Saved;
}

}  // namespace kqb
