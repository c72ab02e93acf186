// The OmniDriver kit's classes as the ucore library calls them (with common32's JString and DoubleArray).
// Stand-in: outside/omnidriver, served by the station simulator's spectrometers named omni<n>.
#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#define OMNI_API __attribute__((visibility("default")))

namespace omni {

class OMNI_API JString {
 public:
  JString() = default;
  explicit JString(std::string s) : s_(std::move(s)) {}
  const char* getASCII() const { return s_.c_str(); }
  int getLength() const { return static_cast<int>(s_.size()); }

 private:
  std::string s_;
};

class OMNI_API AbstractArray {
 public:
  virtual ~AbstractArray();
  virtual int getLength() const = 0;
};

class OMNI_API DoubleArray : public AbstractArray {
 public:
  DoubleArray() = default;
  explicit DoubleArray(std::vector<double> v) : v_(std::move(v)) {}
  ~DoubleArray() override;
  double* getDoubleValues() { return v_.data(); }
  const double* getDoubleValues() const { return v_.data(); }
  int getLength() const override { return static_cast<int>(v_.size()); }

 private:
  std::vector<double> v_;
};

class OMNI_API Coefficients {
 public:
  explicit Coefficients(std::vector<double> wl = {}) : wl_(std::move(wl)) {}
  DoubleArray getWlCoefficients() const { return DoubleArray(wl_); }

 private:
  std::vector<double> wl_;
};

// The error object the kit raises; carries a message text.
class OMNI_API WrapperException : public std::runtime_error {
 public:
  explicit WrapperException(const std::string& message);
  ~WrapperException() override;
  JString getMessage() const { return JString(what()); }
};

struct DeviceState;

class OMNI_API ThermoElectric {
 public:
  void setDetectorSetPointCelsius(double celsius);
  void setTECEnable(bool on);
  void setFanEnable(bool on);
  double getDetectorTemperatureCelsius();

 private:
  friend class Wrapper;
  explicit ThermoElectric(std::shared_ptr<DeviceState> d) : d_(std::move(d)) {}
  std::shared_ptr<DeviceState> d_;
};

class OMNI_API BoardTemperature {
 public:
  double getBoardTemperatureCelsius();

 private:
  friend class Wrapper;
  explicit BoardTemperature(std::shared_ptr<DeviceState> d) : d_(std::move(d)) {}
  std::shared_ptr<DeviceState> d_;
};

// One kit connection. Spectrometer indices count from 0. Integration times are in microseconds.
class OMNI_API Wrapper {
 public:
  Wrapper();
  ~Wrapper();
  Wrapper(const Wrapper&) = delete;
  Wrapper& operator=(const Wrapper&) = delete;

  int openAllSpectrometers();  // number found (0: none)
  void closeAllSpectrometers();
  bool setCorrectForDetectorNonlinearity(int index, bool on);
  Coefficients getCalibrationCoefficientsFromBuffer(int index);
  JString getSerialNumber(int index);
  JString getName(int index);
  int getNumberOfPixels(int index);
  int getMaximumIntensity(int index);
  void setScansToAverage(int index, int count);
  void setCorrectForElectricalDark(int index, int on);
  void setIntegrationTime(int index, int microseconds);
  void setBoxcarWidth(int index, int width);
  bool isFeatureSupportedThermoElectric(int index);
  ThermoElectric getFeatureControllerThermoElectric(int index);
  bool isFeatureSupportedBoardTemperature(int index);
  BoardTemperature getFeatureControllerBoardTemperature(int index);
  DoubleArray getSpectrum(int index);  // raises WrapperException when the device does not deliver

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace omni
