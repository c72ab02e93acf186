#include "app/engine/power_supply.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

#include "app/engine/log.h"
#include "app/engine/measurement_job.h"
#include "outside/IT6200/IT6200.h"
#include "outside/IT68xx/IT68xx.h"
#include "outside/M88SCPI/M88SCPI.h"
#include "platform/numbers.h"

namespace kqb {

namespace {

// The libraries linked into the program.
class LinkedSupplyCalls final : public SupplyCalls {
 public:
  int32_t M88_OpenCom(int32_t port) override { return ::M88_OpenCom(port); }
  void M88ControlMethod(int32_t method) override { ::M88ControlMethod(method); }
  void M88WriteVF(double volts) override { ::M88WriteVF(volts); }
  void M88WriteMA(double amperes) override { ::M88WriteMA(amperes); }
  void M88OutPutSet(int32_t on) override { ::M88OutPutSet(on); }
  double M88ReadVF() override { return ::M88ReadVF(); }
  double M88ReadOutVF() override { return ::M88ReadOutVF(); }

  int32_t IT6200comopen(int32_t port) override { return ::IT6200comopen(port); }
  void IT6200ControlMethod(int32_t method) override { ::IT6200ControlMethod(method); }
  void IT6200writeMaxVF(double volts) override { ::IT6200writeMaxVF(volts); }
  void IT6200writeMaxmA(double milliamperes) override { ::IT6200writeMaxmA(milliamperes); }
  void IT6200writeVF(double volts) override { ::IT6200writeVF(volts); }
  void IT6200writemA(double milliamperes) override { ::IT6200writemA(milliamperes); }
  void IT6200outputset(int32_t on) override { ::IT6200outputset(on); }
  double IT6200readVf() override { return ::IT6200readVf(); }
  double IT6200readAmperes() override { return ::IT6200readmA(); }

  int32_t IT68xxcomopen(int32_t port) override { return ::IT68xxcomopen(port); }
  void IT68xxControlMethod(int32_t method) override { ::IT68xxControlMethod(method); }
  void IT68xxwriteMaxVF(double volts) override { ::IT68xxwriteMaxVF(volts); }
  void IT68xxwriteVF(double volts) override { ::IT68xxwriteVF(volts); }
  void IT68xxwritemA(double amperes) override { ::IT68xxwritemA(amperes); }
  void IT68xxoutputset(int32_t on) override { ::IT68xxoutputset(on); }
  double IT68xxreadVF() override { return ::IT68xxreadVF(); }
  double IT68xxreadmA() override { return ::IT68xxreadmA(); }
};

// The "88xx" supply's voltage reading above this is no reading: its output read-back is taken instead.
constexpr double kM88ReadingCeiling = 59;
constexpr int kIT6200PauseMs = 500;
constexpr int kIT68xxPauseMs = 100;
constexpr int kJobStepPauseMs = 100;

// The current box shows the test current with one decimal.
double AsCurrentBoxShows(float testdl) { return ParseFloat(FormatDecimal(double(testdl), 1)).value_or(double(testdl)); }

}  // namespace

SupplyCalls& LinkedSupplies() {
  static LinkedSupplyCalls calls;
  return calls;
}

void SetSupplyOutput(const TConfigPara& cfg, SupplyCalls& calls, bool on) {
  const int32_t v = on ? 1 : 0;
  switch (cfg.dianyuan) {
    case kSupplyM88: calls.M88OutPutSet(v); break;
    case kSupplyIT6200: calls.IT6200outputset(v); break;
    case kSupplyIT68xx: calls.IT68xxoutputset(v); break;
    default: break;  // the tester board supplies the LED itself
  }
}

std::string SupplyNotAnsweringText(const TLanguageSet& texts, const TConfigPara& cfg) {
  const char* name = cfg.dianyuan == kSupplyM88      ? "88xx"
                     : cfg.dianyuan == kSupplyIT6200 ? "IT62xx"
                     : cfg.dianyuan == kSupplyIT68xx ? "IT68xx"
                                                     : "?";
  return texts.TextSupplyNotAnswering + name + " COM" + std::to_string(cfg.Port4);
}

namespace {
// The supply (kind and port) programmed with the test conditions since the program started: by the
// test-conditions dialog, or by the first run or calibration that used it.
std::mutex g_programmedMu;
std::optional<std::pair<int, int>> g_programmed;

void NoteProgrammed(int kind, int port) {
  std::lock_guard lk(g_programmedMu);
  g_programmed = std::make_pair(kind, port);
}
bool Programmed(int kind, int port) {
  std::lock_guard lk(g_programmedMu);
  return g_programmed && *g_programmed == std::make_pair(kind, port);
}
}  // namespace

void ForgetSupplyProgramming() {
  std::lock_guard lk(g_programmedMu);
  g_programmed.reset();
}

bool PowerSupply::Open(const TConfigPara& s) {
  switch (s.dianyuan) {
    case kSupplyM88:
      if (calls_.M88_OpenCom(s.Port4) != 0) return false;
      calls_.M88ControlMethod(1);
      break;
    case kSupplyIT6200:
      if (calls_.IT6200comopen(s.Port4) != 0) return false;
      calls_.IT6200ControlMethod(1);
      break;
    case kSupplyIT68xx:
      if (calls_.IT68xxcomopen(s.Port4) != 0) return false;
      calls_.IT68xxControlMethod(1);
      break;
    default: return false;
  }
  if (Programmed(s.dianyuan, s.Port4)) return true;
  // After a start nothing has set the supply's voltage and current: it would answer, drive nothing and read 0 V.
  // It is set up from the stored test conditions, as the test-conditions dialog sets it up, before it is used.
  WriteLog("power supply on COM" + std::to_string(s.Port4) + ": set up from the stored test conditions (" +
               FormatShortest(s.xianya) + " V, " + FormatShortest(s.testdl) + " mA)",
           kLogSystem);
  if (ProgramSupply(s.dianyuan, s, s.xianya, double(s.testdl), calls_, clock_ ? *clock_ : CurrentClock()) !=
      SupplyProgramResult::Programmed)
    return false;
  SetTestCurrent(s);
  return true;
}

int PowerSupply::SetTestCurrent(const TConfigPara& s) {
  switch (s.dianyuan) {
    case kSupplyM88: calls_.M88WriteMA(double(s.testdl) / 1000); return 1;
    case kSupplyIT6200: calls_.IT6200writemA(double(s.testdl)); return 1;
    case kSupplyIT68xx: calls_.IT68xxwritemA(double(s.testdl) / 1000); return 1;
    default: return 0;
  }
}

int PowerSupply::ReadElectrical(const TConfigPara& s, ElectricalValues& out) {
  double current = 0, vf = 0;
  double raw = 0;        // the supply's voltage reading before the offsets
  bool nothing = false;  // every reading the supply gave is exactly 0: maybe it gave none
  switch (s.dianyuan) {
    case kSupplyM88: {
      std::optional<double> box;
      if (currentBox_) box = currentBox_();
      current = box ? *box : AsCurrentBoxShows(s.testdl);
      const double first = calls_.M88ReadVF();
      vf = first > kM88ReadingCeiling ? calls_.M88ReadOutVF() : calls_.M88ReadVF();
      raw = vf;
      nothing = vf == 0;
      break;
    }
    case kSupplyIT6200:
      current = calls_.IT6200readAmperes() * 1000;
      vf = calls_.IT6200readVf();
      raw = vf;
      nothing = current == 0 && vf == 0;
      vf += s.offdianliu;
      break;
    case kSupplyIT68xx:
      current = calls_.IT68xxreadmA();
      vf = calls_.IT68xxreadVF();
      raw = vf;
      nothing = current == 0 && vf == 0;
      break;
    default: return 0;
  }
  // A supply that does not answer reads 0; one that answers its identity has read 0 indeed, which is no reading
  // of the LED while the supply drives it.
  if (nothing && !Open(s)) {
    WriteLog("power supply on COM" + std::to_string(s.Port4) + " does not answer", kLogSystem);
    out = ElectricalValues{};
    return 0;
  }
  if (raw == 0 && ZeroVoltsIsNoReading(s)) {
    WriteLog("power supply on COM" + std::to_string(s.Port4) + " reads 0 V while it drives the LED", kLogSystem);
    out = ElectricalValues{};
    return kElectricalZeroVolts;
  }
  vf += (s.Station == 2 ? s.offdianya1 : s.offdianya) + double(s.off_vf);
  out.current = static_cast<float>(current);
  out.vf = static_cast<float>(vf);
  out.leakage = 0;
  return 1;
}

// ---- dialog ----------------------------------------------------------------------------------------------

TestConditionsForm ShownTestConditions(const TConfigPara& cfg) {
  TestConditionsForm f;
  f.integrationTime = std::to_string(cfg.jifentime);
  // As many decimals as the stored values need, so a box confirmed as it was shown keeps its value.
  f.reverseVoltage = FormatDecimalAtLeast(cfg.fdy, 1);
  f.current = FormatDecimalAtLeast(cfg.testdl, 1);
  f.voltageLimit = FormatDecimal(cfg.xianya, 0);  // a whole number of volts, as the box takes it
  auto entry = [](int port) { return port >= 1 && port <= kSupplyPortEntries ? port - 1 : -1; };
  f.supplyPortIndex = entry(cfg.Port4);
  f.relayPortIndex = entry(cfg.RelayPort);
  f.lightDelay = std::to_string(cfg.shijian1);
  f.reverseDelay = std::to_string(cfg.shijian2);
  f.offAfterRun = cfg.output_boolean;
  f.fiveVolt = cfg.fandysezhi == 1;
  f.supplyKind = IsExternalSupply(cfg.dianyuan) ? cfg.dianyuan : kSupplyTesterBoard;
  return f;
}

bool TakeTestConditions(const TestConditionsForm& form, TConfigPara& cfg) {
  auto integer = [](const std::string& t) -> std::optional<int> {
    const auto v = ParseInt(t);
    if (!v || *v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
    return static_cast<int>(*v);
  };
  auto number = [](const std::string& t) -> std::optional<double> {
    const auto v = ParseFloat(t);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
  };
  const auto time = integer(form.integrationTime);
  const auto fdy = number(form.reverseVoltage);
  const auto testdl = number(form.current);
  // The box takes whole volts; confirmed as it shows the stored limit, the limit stays as stored (30.5 is shown
  // as "31" and stays 30.5).
  const bool limitAsShown = Trim(form.voltageLimit) == ShownTestConditions(cfg).voltageLimit;
  const auto xianya = limitAsShown ? std::optional<int>(0) : integer(form.voltageLimit);
  const auto shijian1 = integer(form.lightDelay);
  const auto shijian2 = integer(form.reverseDelay);
  if (!time || !fdy || !testdl || !xianya || !shijian1 || !shijian2) return false;
  cfg.jifentime = *time;
  cfg.fdy = static_cast<float>(*fdy);
  cfg.testdl = static_cast<float>(*testdl);
  if (!limitAsShown) cfg.xianya = *xianya;
  if (form.supplyPortIndex >= 0) cfg.Port4 = form.supplyPortIndex + 1;
  cfg.shijian1 = *shijian1;
  cfg.shijian2 = *shijian2;
  cfg.fandysezhi = form.fiveVolt ? 1 : 2;
  cfg.output_boolean = form.offAfterRun;
  return true;
}

SupplyProgramResult ProgramSupply(int kind, const TConfigPara& cfg, double voltageLimit, double currentMa,
                                  SupplyCalls& calls, Clock& clock) {
  const SupplyProgramResult r = ProgramSupplyCalls(kind, cfg, voltageLimit, currentMa, calls, clock);
  if (r == SupplyProgramResult::Programmed && IsExternalSupply(kind)) NoteProgrammed(kind, cfg.Port4);
  return r;
}

SupplyProgramResult ProgramSupplyCalls(int kind, const TConfigPara& cfg, double voltageLimit, double currentMa,
                                       SupplyCalls& calls, Clock& clock) {
  switch (kind) {
    case kSupplyM88:
      if (calls.M88_OpenCom(cfg.Port4) != 0) return SupplyProgramResult::Failed;
      calls.M88ControlMethod(1);
      calls.M88WriteVF(cfg.xianya);
      calls.M88OutPutSet(1);
      // A supply that reads back exactly 0 V with its output on is not answering.
      return calls.M88ReadOutVF() == 0 ? SupplyProgramResult::Failed : SupplyProgramResult::Programmed;
    case kSupplyIT6200:
      if (calls.IT6200comopen(cfg.Port4) != 0) return SupplyProgramResult::Failed;
      calls.IT6200ControlMethod(1);
      clock.SleepMs(kIT6200PauseMs);
      calls.IT6200writeMaxVF(voltageLimit);
      clock.SleepMs(kIT6200PauseMs);
      calls.IT6200writeMaxmA(currentMa + 1);
      clock.SleepMs(kIT6200PauseMs);
      calls.IT6200writeVF(voltageLimit);
      clock.SleepMs(kIT6200PauseMs);
      calls.IT6200writemA(currentMa);
      clock.SleepMs(kIT6200PauseMs);
      calls.IT6200outputset(1);
      return SupplyProgramResult::Programmed;
    case kSupplyIT68xx:
      if (calls.IT68xxcomopen(cfg.Port4) != 0) return SupplyProgramResult::Failed;
      calls.IT68xxControlMethod(1);
      clock.SleepMs(kIT68xxPauseMs);
      calls.IT68xxwriteMaxVF(voltageLimit);
      clock.SleepMs(kIT68xxPauseMs);
      calls.IT68xxwritemA(currentMa / 1000);
      clock.SleepMs(kIT68xxPauseMs);
      calls.IT68xxwriteVF(voltageLimit);
      clock.SleepMs(kIT68xxPauseMs);
      calls.IT68xxoutputset(1);
      return SupplyProgramResult::Programmed;
    default: return SupplyProgramResult::Programmed;  // the tester board needs no opening
  }
}

bool WriteTestConditions(const TConfigPara& before, const TConfigPara& cfg) {
  static constexpr ConfigKeyName kKeys[] = {
      {"Dian", "fdy"},      {"Dian", "testdl"},   {"Dian", "fandysezhi"},     {"ComPort", "Port4"},
      {"Dian", "xianya"},   {"Dian", "dianyuan"}, {"Dian", "output_boolean"}, {"Other", "shijian1"},
      {"Other", "shijian2"}};
  // Only what changed: a key the file lacks stays absent while its default holds.
  const std::vector<ConfigKeyName> changed = ConfigKeysThatDiffer(before, cfg, kKeys);
  return changed.empty() || WriteConfigKeys(cfg, changed);
}

// ---- job mode 9 ------------------------------------------------------------------------------------------

void RunTestConditionsJob(TTestThread& job, JobEnvironment& env) {
  TConfigPara& cfg = *env.cfg;
  const TLanguageSet& T = *env.texts;
  JobHost& host = *env.host;
  Clock& clock = env.clock ? *env.clock : CurrentClock();

  if (job.Acq().AcquireSpectrum(cfg, 1) != kAcquireOk) {
    host.ShowStatus(T.TextSpectrumReadFailed);  // the dialog stays open
    return;
  }
  if (env.boards->SwitchRelay(cfg, 0) != 1) {
    host.ShowStatus(T.TextResetFailed);
    host.CloseDialog(JobDialog::TestConditions);
    return;
  }
  if (job.Acq().AcquireSpectrum(cfg, 0) != kAcquireOk) {
    host.ShowStatus(T.TextBackgroundFailed);
    return;
  }
  if (!WriteConfigKeys(cfg, {{"Dian", "jifentime"}}))
    WriteLog("test conditions: the integration time could not be written to KQB7100.ini", kLogSystem);
  try {
    env.boards->SendVoltageLimit(cfg);
    clock.SleepMs(kJobStepPauseMs);
    job.SetTestCurrent();
    clock.SleepMs(kJobStepPauseMs);
    env.boards->SendReverseVoltage(cfg);
    clock.SleepMs(kJobStepPauseMs);
    env.boards->SendTimings(cfg);
  } catch (const SerialPortError&) {
    // No tester board to take the settings: say so rather than end without a word. The job's ending switches
    // the supply output off.
    host.ShowStatusPanel(1, T.TextSerialPortNotOpened);
    host.ShowStatus(T.TextTestFailed);
    throw;
  }
  host.ShowIntegrationTime(cfg.jifentime);
  host.CloseDialog(JobDialog::TestConditions);
  host.ShowStatus(T.TextSetSucceed);
}

void InstallTestConditionsJob() { SetJobBody(9, RunTestConditionsJob); }

}  // namespace kqb
