// Test control of the OmniDriver stand-in: what the simulated devices report beyond the simulator's own data,
// failure injection, and the log of the kit calls made.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace omni::simctl {

struct Device {
  std::optional<int> count;                         // devices found; default: the simulator's spectrometers omni<n>
  std::optional<std::string> name;                  // default "KQB-OMNI-SIM"
  std::optional<std::string> serial;                // default "OMS-" + the simulator name
  std::optional<std::vector<double>> coefficients;  // default: the simulator's c0..c3 (and c4, c5 when set)
  std::optional<int> maximumIntensity;              // default: the simulator's full scale
  std::optional<int> pixels;                        // default: the simulator's pixel count
  bool thermoElectric = true;                       // the device has a cooler
  bool boardTemperature = true;                     // the device has a board sensor
  std::string boardTemperatureError;                // not empty: the board sensor raises an error with this message
  std::string spectrumError;                        // not empty: getSpectrum raises an error with this message
  std::string raiseIn;                              // name of a kit call ("getName", ...) that raises an error
  bool nonlinearityAccepted = true;                 // setCorrectForDetectorNonlinearity(on) result
  double boardCelsius = 24.5;
  double ambientCelsius = 24.5;  // detector temperature while the cooler is off
};

__attribute__((visibility("default"))) void Configure(const Device& d);
__attribute__((visibility("default"))) void Reset();  // defaults, cooler off, log cleared
__attribute__((visibility("default"))) std::vector<std::string> CallLog();
__attribute__((visibility("default"))) void ClearCallLog();
// The cooler as the device holds it (it stays as set after a close).
__attribute__((visibility("default"))) bool CoolerOn();
__attribute__((visibility("default"))) bool FanOn();

}  // namespace omni::simctl
