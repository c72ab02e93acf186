#include "app/engine/measurement_job.h"

#include <array>
#include <chrono>
#include <cmath>
#include <mutex>
#include <string_view>

#include "app/engine/log.h"
#include "app/engine/power_supply.h"
#include "platform/exception_text.h"
#include "platform/ini.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb {

std::shared_ptr<TTestThread> TestThread;
std::atomic<int> TestBusy{0};
TTestMsg* TestMsg = nullptr;

namespace {

// Set by the starter before the worker starts, cleared by the worker as its very last act: readable from any
// thread, unlike the handle.
std::atomic<bool> g_jobActive{false};

std::mutex g_bodiesMu;
std::array<JobBody, 14> g_bodies;

JobBody BodyOf(int mode) {
  std::lock_guard lk(g_bodiesMu);
  return mode >= 0 && mode < static_cast<int>(g_bodies.size()) ? g_bodies[static_cast<std::size_t>(mode)] : JobBody{};
}

std::vector<int>& TestedOf(TConfigPara& cfg) { return cfg.Station == 2 ? cfg.DeputyTested : cfg.MainTested; }

void LogLine(const std::string& text) { WriteLog(text, kLogSystem); }

}  // namespace

void SetJobBody(int mode, JobBody body) {
  if (mode < 9 || mode > 12) return;
  std::lock_guard lk(g_bodiesMu);
  g_bodies[static_cast<std::size_t>(mode)] = std::move(body);
}

TTestThread::TTestThread(int mode, JobEnvironment env)
    : mode_(mode), env_(env), acquisition_(*env.spectrometers, *env.host, *env.texts, env.clock) {}

TTestThread::~TTestThread() { Join(); }

void TTestThread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TTestThread::Start() {
  thread_ = std::thread([this] { Execute(); });
}

void TTestThread::SetSupplyOutput(bool on) {
  if (env_.cfg->dianyuan != 1 && env_.supply) env_.supply->SetOutput(on);
}

int TTestThread::SetTestCurrent() { return env_.boards ? env_.boards->SetTestCurrent(*env_.cfg) : 0; }

void TTestThread::Prologue() { ReadJobSettings(*env_.cfg, *env_.arrays); }

void TTestThread::PrepareOnCaller() {
  try {
    Prologue();
    prepared_ = true;
  } catch (...) {
    // Left to the worker, which runs the prologue again and reports the failure on its usual path.
    LogLine("measurement job " + std::to_string(mode_) + ": reading the settings before the start failed (the job " +
            "tries again): " + CurrentExceptionText());
  }
}

void TTestThread::Ending() {
  TestBusy.store(0);
  g_jobActive.store(false);
  reported_.store(true);
  try {
    env_.host->JobFinished();
  } catch (...) {
    // The job has ended all the same: the flags above are cleared and nothing of it runs on.
    LogLine("measurement job " + std::to_string(mode_) +
            ": telling the window that the job ended failed: " + CurrentExceptionText());
  }
  // The very last act: once it is seen, nothing of the job's environment (host, boards, records) is used again,
  // so whoever waits for it may free them.
  finished_.store(true);
}

void TTestThread::Execute() {
  TConfigPara& cfg = *env_.cfg;
  try {
    if (!prepared_) Prologue();
    switch (mode_) {
      case 2: {
        const bool ok = RunSpectrumCheck();
        Clk().SleepMs(100);
        Status(ok ? T().TextSpectrometerCommunicationNormal : T().TextSpectrometerCommunicationFailed);
        break;
      }
      case 3:
      case 5:
      case 6: {
        Status(T().TextTesting);
        // An external supply is reached before the first position (after a restart nothing has opened it).
        if (!OpenExternalSupply()) break;
        SetSupplyOutput(true);
        try {
          if (mode_ == 3) RunAllPositions();
          else if (mode_ == 5) RunFlaggedPositions();
          else RunListedPositions(env_.host->ReadPositionList());
        } catch (const SerialPortError& e) {
          // No tester board to take the leakage switch: the run ends, and the status bar says why.
          LogLine(std::string("measurement run ended: ") + e.what());
          env_.host->ShowStatusPanel(1, T().TextSerialPortNotOpened);
          Status(T().TextTestFailed);
        } catch (const std::exception& e) {
          // The run ends without its end step; the operator sees that it failed rather than "testing".
          LogLine(std::string("measurement run ended: ") + e.what());
          Status(T().TextTestFailed);
        }
        if (cfg.output_boolean) SetSupplyOutput(false);
        break;
      }
      case 7: Status(env_.boards->SwitchRelay(cfg, 0) == 1 ? T().TextResetSucceed : T().TextResetFailed); break;
      case 8: {
        const BoardSearchResult found = env_.boards->FindBoards();
        cfg.RelayPort = found.relayPort;
        cfg.TesterPort = found.testerPort;
        if (found.testerPort > 0) env_.host->SelectTesterPort(found.testerPort - 1);
        // A board not found is said at once, not only when the first run cannot reach it.
        std::string missing;
        if (found.relayPort == 0) missing = T().TextRelayNotFound;
        if (found.testerPort == 0) missing += (missing.empty() ? "" : "，") + T().TextTesterNotFound;
        if (!missing.empty()) {
          LogLine("port search on COM1 to COM15: " + std::string(found.relayPort == 0 ? "no relay board" : "") +
                  (found.relayPort == 0 && found.testerPort == 0 ? ", " : "") +
                  (found.testerPort == 0 ? "no tester board" : "") + " found");
          env_.host->ShowStatusPanel(1, missing);
          Status(missing);
        }
        break;
      }
      case 9:
        if (JobBody body = BodyOf(mode_)) body(*this, env_);
        break;
      case 10:
      case 11:
      case 12:
        // The calibrations light the LED from the supply too; the test-conditions job follows the dialog that
        // has just opened it.
        if (!OpenExternalSupply()) break;
        if (JobBody body = BodyOf(mode_)) body(*this, env_);
        break;
      case 13:
        env_.boards->SendTimings(cfg);
        Status(T().TextSetSucceed);
        break;
      default: break;
    }
  } catch (const std::exception& e) {
    LogLine(std::string("measurement job ") + std::to_string(mode_) + ": " + e.what());
    try {
      SetSupplyOutput(false);
    } catch (...) {
      LogLine("measurement job " + std::to_string(mode_) +
              ": switching the supply's output off failed: " + CurrentExceptionText());
    }
    // A tester command that could not be written (no tester board found): the status bar's serial-port text,
    // as the relay commands show it, so the job does not end without a word.
    if (dynamic_cast<const SerialPortError*>(&e)) {
      try {
        env_.host->ShowStatusPanel(1, T().TextSerialPortNotOpened);
      } catch (...) {
        LogLine("measurement job " + std::to_string(mode_) +
                ": showing the serial-port text failed: " + CurrentExceptionText());
      }
    }
  } catch (...) {
    LogLine("measurement job " + std::to_string(mode_) + ": " + CurrentExceptionText());
    try {
      SetSupplyOutput(false);
    } catch (...) {
      LogLine("measurement job " + std::to_string(mode_) +
              ": switching the supply's output off failed: " + CurrentExceptionText());
    }
  }
  Ending();
}

void TTestThread::ClearMessage() {
  TTestMsg& m = *env_.msg;
  m.result = ResultRecord{};
  m.current = 0;
  m.vf = 0;
  m.leakage = 0;
  m.failure = MeasurementFailure::None;
}

void TTestThread::StoreZero(TStationResults& res, int i) {
  const std::size_t k = static_cast<std::size_t>(i);
  res.Tc.at(k) = res.x.at(k) = res.y.at(k) = res.Leakage.at(k) = res.Ra.at(k) = res.R9.at(k) = res.Flux.at(k) = 0;
}

bool JudgeAndStore(const TConfigPara& c, const TTestMsg& msg, TStationResults& res, int i) {
  const ResultRecord& r = msg.result;
  const double cct = r[rr::kCct], x = r[rr::kX], y = r[rr::kY], ir = msg.leakage, ra = r[rr::kRa];
  const double flux = r[rr::kFlux], r9 = r.R(9);
  const bool limit = c.showmoshi == 1;
  struct Item {
    int enabled;
    double value, lo, hi, stand, dev;
  };
  const Item items[] = {
      {c.ifsewen, cct, c.sewen, c.sewen2, c.sewenstand, c.sewenpiancha},
      {c.ifciex, x, c.ciexmin, c.ciexmax, c.ciexstand, c.ciexpiancha},
      {c.ifciey, y, c.cieymin, c.cieymax, c.cieystand, c.cieypiancha},
      {c.ifldl, ir, c.ldlmin, c.ldlmax, c.ldlstand, c.ldlpiancha},
      {c.ifra, ra, c.ramin, c.ramax, c.rastand, c.rapiancha},
      {c.iflm, flux, c.lmmin, c.lmmax, c.lmstand, c.lmpiancha},
  };
  bool passed = true;
  for (const Item& it : items) {
    if (it.enabled != 1) continue;
    if (limit ? (it.value < it.lo || it.value > it.hi) : (std::fabs(it.value - it.stand) > it.dev)) passed = false;
  }
  const std::size_t k = static_cast<std::size_t>(i);
  const double rounded = static_cast<double>(RoundHalfEven(cct));
  if (limit) {
    res.Tc.at(k) = rounded;
    res.x.at(k) = x;
    res.y.at(k) = y;
    res.Leakage.at(k) = ir;
    res.Ra.at(k) = ra;
    res.R9.at(k) = r9;
    res.Flux.at(k) = flux;
  } else {
    res.Tc.at(k) = rounded - c.sewenstand;
    res.x.at(k) = x - c.ciexstand;
    res.y.at(k) = y - c.cieystand;
    res.Leakage.at(k) = ir - c.ldlstand;
    res.Ra.at(k) = ra - c.rastand;
    res.Flux.at(k) = flux - c.lmstand;
    res.R9.at(k) = r9 - c.r9stand;
  }
  return passed;
}

int TTestThread::ReadRunNumber() {
  const std::optional<std::string> top = env_.host->ReadTopFlowRow(env_.cfg->Station);
  if (!top || top->empty()) return 1;
  const std::size_t us = top->find('_');
  if (us == std::string::npos) return -1;
  const auto n = ParseInt(Trim(std::string_view(*top).substr(0, us)));
  if (!n) return -1;
  return static_cast<int>(*n + 1);
}

void TTestThread::CloseAfterSupplyStopped() {
  // The relays are opened; the status keeps saying why the run stopped.
  if (env_.boards->SwitchRelay(*env_.cfg, 0) != 1) Status(T().TextResetFailed);
  env_.boards->AccountForWaitingReplies();
}

void TTestThread::EndStep(const std::string& endText) {
  const bool closed = env_.boards->SwitchRelay(*env_.cfg, 0) == 1;
  // Late replies of this run's switches may still come during the next: they stay owed.
  env_.boards->AccountForWaitingReplies();
  if (!closed) return Status(T().TextResetFailed);
  // A run ended by the fixture keeps saying so; one with failed positions says how many and why, so its end
  // never reads as a success the run did not have.
  if (fixtureOut_) return Status(T().TextFixtureOutTestFailed);
  if (failedPositions_ > 0)
    return Status(endText + T().TextFailedCountPrefix + std::to_string(failedPositions_) + T().TextFailedCountSuffix +
                  lastFailureText_);
  Status(endText);
}

void TTestThread::NoteFailedPosition(const std::string& text) {
  ++failedPositions_;
  lastFailureText_ = text;
}

void TTestThread::StoppedOnRequest() { Status(T().TextTestStopped); }

void TTestThread::MakeSafeBeforeTip() {
  // A message box waits for the operator for as long as it takes: nothing stays lit meanwhile.
  try {
    if (env_.boards && env_.boards->SwitchRelay(*env_.cfg, 0) != 1) Status(T().TextResetFailed);
  } catch (...) {
    LogLine("measurement run: closing the relays failed: " + CurrentExceptionText());
  }
  try {
    SetSupplyOutput(false);
  } catch (...) {
    LogLine("measurement run: switching the supply's output off failed: " + CurrentExceptionText());
  }
}

void TTestThread::ReportSpectrometerSilent() {
  const std::string& text = T().TextSpectrometerSilentStop;
  LogLine("measurement run stopped: " + std::to_string(spectrumFailuresInARow_) +
          " positions in a row without a spectrum (spectrometer type " + std::to_string(env_.cfg->Port2) + ")");
  Status(text);
  MakeSafeBeforeTip();
  env_.host->ShowTip(text);
}

TTestThread::PositionEnd TTestThread::RunPosition(int p, int mode) {
  TConfigPara& cfg = *env_.cfg;
  TStationResults& res = env_.arrays->Station(cfg.Station);
  TTestMsg& msg = *env_.msg;
  const int i = p - 1;
  int code = kPositionNoResult;
  msg.failure = MeasurementFailure::None;  // a failure belongs to the position it was found at, never to the next
  if (env_.boards->SwitchRelay(cfg, p) != 1) {
    if (mode == 3) {
      res.Tc.at(static_cast<std::size_t>(i)) = 0;
      res.Retest.at(static_cast<std::size_t>(i)) = 1;
    } else {
      StoreZero(res, i);
      if (mode == 5) res.Retest.at(static_cast<std::size_t>(i)) = 1;
    }
    ClearMessage();
    spectrumFailuresInARow_ = 0;  // no spectrum was asked for: the row of spectrometer failures is broken
    msg.failure = MeasurementFailure::RelayNotSwitched;
    Status(T().TextLighteningFailed);
    NoteFailedPosition(T().TextLighteningFailed);
  } else {
    if (mode == 6) cfg.RunSequence = p;
    if (cfg.dianyuan == 1) env_.boards->SendLeakageSwitch();
    const bool leakageBox = env_.host->ReadLeakageBox();
    int measured = acquisition_.MeasurePosition(cfg, p, leakageBox, msg);
    const bool noSpectrum = measured != 1 && acquisition_.SpectrumFailed();
    if (noSpectrum) {
      ++spectrumFailuresInARow_;
      LogLine("position " + std::to_string(p) + ": no spectrum from the spectrometer (type " +
              std::to_string(cfg.Port2) + ")");
    } else {
      spectrumFailuresInARow_ = 0;
    }
    // A frame without light (or a saturated one) leaves the previous LED's chromaticity in the record: no
    // measurement of this LED.
    if (measured == 1 && !HasOwnChromaticity(LastAcquisition)) {
      LogLine("position " + std::to_string(p) + ": no light of its own (no chromaticity computed)");
      measured = 0;
    }
    ElectricalValues ev;
    const int electrical = env_.boards->ReadElectrical(cfg, ev);
    msg.current = ev.current;
    msg.vf = ev.vf;
    msg.leakage = ev.leakage;
    const bool fixtureOut = electrical < 0 && electrical == -cfg.Station;
    // A supply that drove the LED and read 0 V has not measured it: the position fails with its own text.
    const bool zeroVolts = cfg.dianyuan != 1 && electrical == kElectricalZeroVolts;
    const bool read = electrical == kElectricalRead || fixtureOut || zeroVolts;
    if (!read && cfg.dianyuan != 1) {
      // An external supply that stopped answering gives no row at all: the run stops and says which supply.
      ReportSupplySilent(true);
      return PositionEnd::SupplySilent;
    }
    if (measured == 1 && read && !zeroVolts) {
      const bool passed = JudgeAndStore(cfg, msg, res, i);
      if (mode != 6) res.Retest.at(static_cast<std::size_t>(i)) = passed ? 0 : 1;
      code = passed ? kPositionPassed : kPositionFailed;
    } else {
      // No spectrum, no light, or no readable reply of the tester for this position: the failed position. The
      // spectrometer's own "光谱读取失败" stays on screen when that is why.
      const MeasurementFailure why = noSpectrum                            ? MeasurementFailure::NoSpectrum
                                     : electrical == kElectricalTimeout    ? MeasurementFailure::NoTesterReply
                                     : electrical == kElectricalAmbiguous  ? MeasurementFailure::NoTesterReply
                                     : electrical == kElectricalUnreadable ? MeasurementFailure::TesterReplyUnreadable
                                     : zeroVolts                           ? MeasurementFailure::SupplyReadsZero
                                                                           : MeasurementFailure::None;
      const std::string& text =
          why == MeasurementFailure::SupplyReadsZero ? T().TextSupplyReadsZero : T().TextTestFailed;
      if (!noSpectrum) Status(text);
      NoteFailedPosition(noSpectrum ? T().TextSpectrumReadFailed : text);
      StoreZero(res, i);
      if (mode != 6) res.Retest.at(static_cast<std::size_t>(i)) = 1;
      ClearMessage();
      msg.failure = why;  // None: no light of its own (an empty seat), which is no failed measurement
      code = kPositionNoResult;
    }
    if (fixtureOut) {
      Status(T().TextFixtureOutTestFailed);
      Clk().SleepMs(500);
      fixtureOut_ = true;
      return PositionEnd::FixtureOut;
    }
  }
  env_.host->PositionResult(p, code);
  // A spectrometer that stopped answering costs its time-out at every position: the run stops.
  if (spectrumFailuresInARow_ >= kSpectrumFailuresToStop) return PositionEnd::SpectrometerSilent;
  return PositionEnd::Next;
}

bool TTestThread::OpenExternalSupply() {
  TConfigPara& cfg = *env_.cfg;
  if (cfg.dianyuan == 1) return true;
  if (env_.supply && env_.supply->Open(cfg)) return true;
  ReportSupplySilent(false);
  return false;
}

void TTestThread::ReportSupplySilent(bool midRun) {
  const std::string text = SupplyNotAnsweringText(T(), *env_.cfg);
  LogLine(text);
  Status(text);
  if (midRun) MakeSafeBeforeTip();
  env_.host->ShowTip(text);
}

namespace {
// The positions a run may touch: the station's count, never beyond the arrays.
int PositionCount(const TConfigPara& cfg, const TPositionArrays& a) {
  const int count = cfg.Station == 2 ? cfg.fu : cfg.zhu;
  const TStationResults& r = a.Station(cfg.Station);
  std::size_t n = std::min({r.Retest.size(), r.Tc.size(), cfg.RelayPlus.size(), cfg.FluxFactor.size(),
                            cfg.XYAddition.size(), (cfg.Station == 2 ? cfg.DeputyTested : cfg.MainTested).size()});
  return std::max(0, std::min(count, static_cast<int>(n)));
}
}  // namespace

bool AnyPositionToRetest(const TConfigPara& cfg, const TPositionArrays& arrays) {
  const TStationResults& res = arrays.Station(cfg.Station);
  const int count = PositionCount(cfg, arrays);
  for (int i = 0; i < count; ++i) {
    if (res.Retest[static_cast<std::size_t>(i)] == 1) return true;
  }
  return false;
}

void TTestThread::RunAllPositions() {
  TConfigPara& cfg = *env_.cfg;
  cfg.RunSequence = 0;
  const int rn = ReadRunNumber();
  if (rn < 0) return;
  cfg.RunNumber = rn;
  const int count = PositionCount(cfg, *env_.arrays);
  for (int p = 1; p <= count; ++p) {
    if (Terminated()) return StoppedOnRequest();
    TestedOf(cfg).at(static_cast<std::size_t>(p - 1)) = 1;
    ++cfg.RunSequence;
    const PositionEnd end = RunPosition(p, 3);
    if (end == PositionEnd::SupplySilent) return CloseAfterSupplyStopped();
    if (end == PositionEnd::SpectrometerSilent) {
      ReportSpectrometerSilent();
      return CloseAfterSupplyStopped();
    }
    if (end == PositionEnd::FixtureOut) break;
  }
  EndStep(T().TextSortingTestFinished);
}

void TTestThread::RunFlaggedPositions() {
  TConfigPara& cfg = *env_.cfg;
  cfg.RunSequence = 0;
  const int rn = ReadRunNumber();
  if (rn < 0) return;
  cfg.RunNumber = rn;
  const int count = PositionCount(cfg, *env_.arrays);
  TStationResults& res = env_.arrays->Station(cfg.Station);
  for (int p = 1; p <= count; ++p) {
    TestedOf(cfg).at(static_cast<std::size_t>(p - 1)) = 1;
    ++cfg.RunSequence;
    if (Terminated()) return StoppedOnRequest();
    if (res.Retest.at(static_cast<std::size_t>(p - 1)) != 1) continue;
    const PositionEnd end = RunPosition(p, 5);
    if (end == PositionEnd::SupplySilent) return CloseAfterSupplyStopped();
    if (end == PositionEnd::SpectrometerSilent) {
      ReportSpectrometerSilent();
      return CloseAfterSupplyStopped();
    }
    if (end == PositionEnd::FixtureOut) break;
  }
  EndStep(T().TextPhosphorSupplementTestFinished);
}

void TTestThread::RunListedPositions(const std::string& list) {
  TConfigPara& cfg = *env_.cfg;
  cfg.RunSequence = 0;
  const int rn = ReadRunNumber();
  if (rn < 0) return;
  cfg.RunNumber = rn;
  if (Trim(list).empty()) return;
  const int count = PositionCount(cfg, *env_.arrays);
  std::size_t from = 0;
  bool fixtureOut = false;
  while (from <= list.size() && !fixtureOut) {
    std::size_t comma = list.find(',', from);
    if (comma == std::string::npos) comma = list.size();
    const std::string_view item = Trim(std::string_view(list).substr(from, comma - from));
    from = comma + 1;
    if (item.empty()) continue;
    const auto n = ParseInt(item);
    if (n && *n > 1000) {
      Status(T().TextTestNumberMax1000);
      continue;
    }
    // A number that names no position of the fixture is skipped like one above 1000.
    if (!n || *n < 1 || *n > count) {
      Status(T().TextTestFailed);
      continue;
    }
    if (Terminated()) return StoppedOnRequest();
    const int p = static_cast<int>(*n);
    TestedOf(cfg).at(static_cast<std::size_t>(p - 1)) = 1;
    const PositionEnd end = RunPosition(p, 6);
    if (end == PositionEnd::SupplySilent) return CloseAfterSupplyStopped();
    if (end == PositionEnd::SpectrometerSilent) {
      ReportSpectrometerSilent();
      return CloseAfterSupplyStopped();
    }
    fixtureOut = end == PositionEnd::FixtureOut;
  }
  EndStep(T().TextSingleTestFinished);
}

bool TTestThread::RunSpectrumCheck() {
  TConfigPara& cfg = *env_.cfg;
  TTestMsg& msg = *env_.msg;
  try {
    // The check measures no position: the configured additions, plus the emission spectrometer's own offsets
    // once (repeated checks never pile them up).
    cfg.AddX = cfg.offsetx;
    cfg.AddY = cfg.offsety;
    if (PathOfType(cfg.Port2) == AcquisitionPath::Emission) AddEmissionOffsets(cfg);
    if (acquisition_.AcquireSpectrum(cfg, 1) != kAcquireOk) {
      Status(T().TextSpectrumReadFailed);
      return false;
    }
    env_.host->ShowIntegrationTime(cfg.jifentime);
    WriteConfigKeys(cfg, {{"Dian", "jifentime"}});
    ClearMessage();
    msg.result = LastAcquisition;
    // Without light the driver repeats the last LED's chromaticity: the check shows none.
    if (!HasOwnChromaticity(msg.result)) ClearRepeatedChromaticity(msg.result);
    msg.result[rr::kDominant] += cfg.offsetzhu;
    msg.result[rr::kPeak] += cfg.offsetfeng;
    cfg.RunSequence = 1;
    env_.host->PositionResult(1, kPositionUnjudged);
    return true;
  } catch (...) {
    LogLine("spectrum check failed: " + CurrentExceptionText());
    return false;
  }
}

// ---- process state ----

bool JobRunning() {
  // A job that has told the host it ended is joined at once: what is left of it returns without waiting.
  if (TestThread && (TestThread->Finished() || TestThread->Reported())) {
    TestThread->Join();
    TestThread.reset();
  }
  return TestThread != nullptr;
}

bool StartJob(int mode, const JobEnvironment& env) {
  if (JobRunning()) return false;
  TestBusy.store(1);
  auto job = std::make_shared<TTestThread>(mode, env);
  job->PrepareOnCaller();
  TestThread = job;  // set before the job can end
  g_jobActive.store(true);
  job->Start();
  return true;
}

void RequestStop() {
  if (TestThread && !TestThread->Finished()) TestThread->Terminate();
}

void ShutdownJob(const std::function<void()>& serve) {
  RequestStop();
  if (!TestThread) return;
  // No time limit: the job uses the windows' boards, ports and records, which must outlive it. Every device call
  // it can be in is bounded by its own time-out, and the host answers at once from here on.
  while (!TestThread->Finished()) {
    if (serve) serve();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  JobRunning();
}

bool TesterPortOwnedByJob() { return g_jobActive.load(); }

StartFrameTake TakeStartFrameBesideJob(BoardLine& tester, std::atomic<int>& testBusy) {
  if (TesterPortOwnedByJob()) return {};
  return TakeStartFrame(tester, testBusy);
}

}  // namespace kqb
