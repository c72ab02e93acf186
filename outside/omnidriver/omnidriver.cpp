// OmniDriver stand-in. The spectrometers are the station simulator's spectrometers whose names start with
// "omni" (omni1, omni2, ... in the simulator's order), reached through the spectrum service on $KQB_SIM: pixel
// count, wavelength coefficients and full scale come from INFO, spectra from SPECTRUM (the integration time in
// whole ms). What the simulator does not model (name, serial, cooler, board sensor) the stand-in plays itself;
// tests change it through omnidriver_simctl.h. Without a simulator no spectrometer is found.
#include <algorithm>
#include <charconv>
#include <mutex>

#include "outside/omnidriver/Wrapper.h"
#include "outside/omnidriver/omnidriver_simctl.h"
#include "outside/simclient/sim_client.h"

namespace omni {

// The devices as they hold their state across connections (the cooler stays as it was set).
struct DeviceState {
  std::mutex mu;
  simctl::Device config;
  std::vector<std::string> log;
  bool coolerOn = false, fanOn = false;
  double setPoint = 0;
};

namespace {

std::shared_ptr<DeviceState>& Hardware() {
  static std::shared_ptr<DeviceState> s = std::make_shared<DeviceState>();
  return s;
}

std::string Num(double v) {
  char b[32];
  const auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

// Logs the call; raises the error a test asked for in it.
void Log(DeviceState& d, std::string line) {
  bool raise = false;
  std::string call = line.substr(0, line.find('('));
  {
    std::lock_guard lk(d.mu);
    raise = !d.config.raiseIn.empty() && d.config.raiseIn == call;
    d.log.push_back(std::move(line));
  }
  if (raise) throw WrapperException("raised in " + call);
}

simctl::Device Config(DeviceState& d) {
  std::lock_guard lk(d.mu);
  return d.config;
}

const char* Bool(bool b) { return b ? "true" : "false"; }

}  // namespace

AbstractArray::~AbstractArray() = default;
DoubleArray::~DoubleArray() = default;
WrapperException::WrapperException(const std::string& message) : std::runtime_error(message) {}
WrapperException::~WrapperException() = default;

struct Wrapper::Impl {
  std::shared_ptr<DeviceState> hw = Hardware();
  kqb::outside::SimClient sim;
  std::string simName;  // simulator name of spectrometer 0
  kqb::outside::SimDeviceInfo info;
  int count = 0;
  int timeUs = 100000, averaging = 1, boxcar = 0, electricalDark = 0;

  void Check(int index) const {
    if (index < 0 || index >= count) throw WrapperException("no spectrometer at index " + std::to_string(index));
  }
};

Wrapper::Wrapper() : impl_(std::make_unique<Impl>()) { Log(*impl_->hw, "Wrapper()"); }
Wrapper::~Wrapper() {
  std::lock_guard lk(impl_->hw->mu);
  impl_->hw->log.push_back("~Wrapper()");
}

int Wrapper::openAllSpectrometers() {
  Impl& m = *impl_;
  Log(*m.hw, "openAllSpectrometers()");
  const simctl::Device cfg = Config(*m.hw);
  m.count = 0;
  m.simName.clear();
  m.info = kqb::outside::SimDeviceInfo{};
  m.info.pixels = 2048;
  m.info.coefficients = {200, 0.4, 0, 0, 0, 0};
  int found = 0;
  std::vector<std::string> names;
  if (m.sim.Connect() && kqb::outside::SimDevices(m.sim, names)) {
    for (const auto& n : names) {
      if (n.rfind("omni", 0) != 0) continue;
      if (found++ == 0) m.simName = n;
    }
    if (!m.simName.empty() && !kqb::outside::SimInfo(m.sim, m.simName, m.info)) {
      m.simName.clear();
      found = 0;
    }
  }
  m.count = cfg.count ? *cfg.count : found;
  if (m.count <= 0) m.sim.Close();
  return m.count;
}

void Wrapper::closeAllSpectrometers() {
  Log(*impl_->hw, "closeAllSpectrometers()");
  impl_->sim.Close();
  impl_->count = 0;
}

bool Wrapper::setCorrectForDetectorNonlinearity(int index, bool on) {
  Log(*impl_->hw, "setCorrectForDetectorNonlinearity(" + std::to_string(index) + "," + Bool(on) + ")");
  impl_->Check(index);
  return on ? Config(*impl_->hw).nonlinearityAccepted : true;  // the detector is linear: nothing to correct
}

Coefficients Wrapper::getCalibrationCoefficientsFromBuffer(int index) {
  Log(*impl_->hw, "getCalibrationCoefficientsFromBuffer(" + std::to_string(index) + ")");
  impl_->Check(index);
  const simctl::Device cfg = Config(*impl_->hw);
  if (cfg.coefficients) return Coefficients(*cfg.coefficients);
  std::vector<double> c(impl_->info.coefficients.begin(), impl_->info.coefficients.end());
  while (c.size() > 4 && c.back() == 0) c.pop_back();
  return Coefficients(c);
}

JString Wrapper::getSerialNumber(int index) {
  Log(*impl_->hw, "getSerialNumber(" + std::to_string(index) + ")");
  impl_->Check(index);
  const simctl::Device cfg = Config(*impl_->hw);
  return JString(cfg.serial ? *cfg.serial : "OMS-" + (impl_->simName.empty() ? "none" : impl_->simName));
}

JString Wrapper::getName(int index) {
  Log(*impl_->hw, "getName(" + std::to_string(index) + ")");
  impl_->Check(index);
  const simctl::Device cfg = Config(*impl_->hw);
  return JString(cfg.name ? *cfg.name : "KQB-OMNI-SIM");
}

int Wrapper::getNumberOfPixels(int index) {
  Log(*impl_->hw, "getNumberOfPixels(" + std::to_string(index) + ")");
  impl_->Check(index);
  const simctl::Device cfg = Config(*impl_->hw);
  return cfg.pixels ? *cfg.pixels : impl_->info.pixels;
}

int Wrapper::getMaximumIntensity(int index) {
  Log(*impl_->hw, "getMaximumIntensity(" + std::to_string(index) + ")");
  impl_->Check(index);
  const simctl::Device cfg = Config(*impl_->hw);
  return cfg.maximumIntensity ? *cfg.maximumIntensity : static_cast<int>(impl_->info.fullscale);
}

void Wrapper::setScansToAverage(int index, int count) {
  Log(*impl_->hw, "setScansToAverage(" + std::to_string(index) + "," + std::to_string(count) + ")");
  impl_->Check(index);
  impl_->averaging = std::clamp(count, 1, 1000);
}

void Wrapper::setCorrectForElectricalDark(int index, int on) {
  Log(*impl_->hw, "setCorrectForElectricalDark(" + std::to_string(index) + "," + std::to_string(on) + ")");
  impl_->Check(index);
  impl_->electricalDark = on;
}

void Wrapper::setIntegrationTime(int index, int us) {
  Log(*impl_->hw, "setIntegrationTime(" + std::to_string(index) + "," + std::to_string(us) + ")");
  impl_->Check(index);
  impl_->timeUs = std::max(us, 0);
}

void Wrapper::setBoxcarWidth(int index, int width) {
  Log(*impl_->hw, "setBoxcarWidth(" + std::to_string(index) + "," + std::to_string(width) + ")");
  impl_->Check(index);
  impl_->boxcar = std::max(width, 0);
}

bool Wrapper::isFeatureSupportedThermoElectric(int index) {
  Log(*impl_->hw, "isFeatureSupportedThermoElectric(" + std::to_string(index) + ")");
  impl_->Check(index);
  return Config(*impl_->hw).thermoElectric;
}

ThermoElectric Wrapper::getFeatureControllerThermoElectric(int index) {
  Log(*impl_->hw, "getFeatureControllerThermoElectric(" + std::to_string(index) + ")");
  impl_->Check(index);
  if (!Config(*impl_->hw).thermoElectric) throw WrapperException("thermo-electric feature not supported");
  return ThermoElectric(impl_->hw);
}

bool Wrapper::isFeatureSupportedBoardTemperature(int index) {
  Log(*impl_->hw, "isFeatureSupportedBoardTemperature(" + std::to_string(index) + ")");
  impl_->Check(index);
  return Config(*impl_->hw).boardTemperature;
}

BoardTemperature Wrapper::getFeatureControllerBoardTemperature(int index) {
  Log(*impl_->hw, "getFeatureControllerBoardTemperature(" + std::to_string(index) + ")");
  impl_->Check(index);
  if (!Config(*impl_->hw).boardTemperature) throw WrapperException("board temperature feature not supported");
  return BoardTemperature(impl_->hw);
}

DoubleArray Wrapper::getSpectrum(int index) {
  Impl& m = *impl_;
  Log(*m.hw, "getSpectrum(" + std::to_string(index) + ")");
  m.Check(index);
  const simctl::Device cfg = Config(*m.hw);
  if (!cfg.spectrumError.empty()) throw WrapperException(cfg.spectrumError);
  std::vector<double> raw;
  if (m.simName.empty() ||
      !kqb::outside::SimSpectrum(m.sim, m.simName, static_cast<int>((m.timeUs + 500LL) / 1000), m.averaging, raw))
    throw WrapperException("spectrometer does not respond");
  const int n = static_cast<int>(raw.size());
  if (m.electricalDark) {
    const int a = std::max(m.info.darkFirst, 0), b = std::min(m.info.darkLast, n - 1);
    if (a <= b) {
      double s = 0;
      for (int i = a; i <= b; ++i) s += raw[std::size_t(i)];
      const double dark = s / (b - a + 1);
      for (double& v : raw) v -= dark;
    }
  }
  std::vector<double> out(raw);
  if (m.boxcar > 0) {
    for (int i = 0; i < n; ++i) {
      const int a = std::max(0, i - m.boxcar), b = std::min(n - 1, i + m.boxcar);
      double s = 0;
      for (int k = a; k <= b; ++k) s += raw[std::size_t(k)];
      out[std::size_t(i)] = s / (b - a + 1);
    }
  }
  return DoubleArray(std::move(out));
}

void ThermoElectric::setDetectorSetPointCelsius(double c) {
  Log(*d_, "setDetectorSetPointCelsius(" + Num(c) + ")");
  std::lock_guard lk(d_->mu);
  d_->setPoint = c;
}

void ThermoElectric::setTECEnable(bool on) {
  Log(*d_, std::string("setTECEnable(") + Bool(on) + ")");
  std::lock_guard lk(d_->mu);
  d_->coolerOn = on;
}

void ThermoElectric::setFanEnable(bool on) {
  Log(*d_, std::string("setFanEnable(") + Bool(on) + ")");
  std::lock_guard lk(d_->mu);
  d_->fanOn = on;
}

double ThermoElectric::getDetectorTemperatureCelsius() {
  Log(*d_, "getDetectorTemperatureCelsius()");
  std::lock_guard lk(d_->mu);
  return d_->coolerOn ? d_->setPoint : d_->config.ambientCelsius;
}

double BoardTemperature::getBoardTemperatureCelsius() {
  Log(*d_, "getBoardTemperatureCelsius()");
  const simctl::Device cfg = Config(*d_);
  if (!cfg.boardTemperatureError.empty()) throw WrapperException(cfg.boardTemperatureError);
  return cfg.boardCelsius;
}

namespace simctl {

void Configure(const Device& d) {
  std::lock_guard lk(Hardware()->mu);
  Hardware()->config = d;
}
void Reset() {
  std::lock_guard lk(Hardware()->mu);
  DeviceState& s = *Hardware();
  s.config = Device{};
  s.log.clear();
  s.coolerOn = s.fanOn = false;
  s.setPoint = 0;
}
std::vector<std::string> CallLog() {
  std::lock_guard lk(Hardware()->mu);
  return Hardware()->log;
}
void ClearCallLog() {
  std::lock_guard lk(Hardware()->mu);
  Hardware()->log.clear();
}
bool CoolerOn() {
  std::lock_guard lk(Hardware()->mu);
  return Hardware()->coolerOn;
}
bool FanOn() {
  std::lock_guard lk(Hardware()->mu);
  return Hardware()->fanOn;
}

}  // namespace simctl
}  // namespace omni
