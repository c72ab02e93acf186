// The OmniDriver wrapper: one process-wide device object, spectrometer index 0, no thread, no window.
#include "adapters/ucore/ucore.h"
#include "platform/exception_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "drivers/common/raised_error.h"
#include "outside/omnidriver/Wrapper.h"
#include "platform/debug_output.h"
#include "platform/ini.h"

#define UCORE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using kqb::kRaisedError;

struct UcoreDevice {
  int count = 0;
  std::unique_ptr<omni::Wrapper> wrapper;
  int averaging = 2;   // dp_avg
  int boxcar = 3;      // dp_boxcar
  int coolerMode = 1;  // dp_tec
  int setPoint = -20;  // dp_tecvalue, °C
  bool coolerActive = false;
};

UcoreDevice* g_device = nullptr;

void Debug(const std::string& s) { kqb::DebugOutput(s); }

void ReadSettings(UcoreDevice& d) {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::current_path(ec);
  const kqb::IniFile ini(dir / "leducore.ini");
  d.averaging = ini.ReadInteger("USBDataPara", "dp_avg", 2);
  d.boxcar = ini.ReadInteger("USBDataPara", "dp_boxcar", 3);
  d.coolerMode = ini.ReadInteger("USBDataPara", "dp_tec", 1);
  d.setPoint = ini.ReadInteger("USBDataPara", "dp_tecvalue", -20);
}

void CopyText(char (&dst)[20], const omni::JString& s) {
  std::memset(dst, 0, sizeof dst);
  const char* t = s.getASCII();
  if (t) std::strncpy(dst, t, sizeof dst - 1);
}

double* Slot(UsbGpData& d, int pixelCount, std::size_t& size) {
  switch (pixelCount) {
    case 3648: size = 3648; return d.slot3648;
    case 1044: size = 1044; return d.slot1044;
    case 2048: size = 2048; return d.slot2048;
    case 651: size = 651; return d.slot651;
    case 2068: size = 2068; return d.slot2068;
    default: size = 1024; return d.slot1024;
  }
}

void LogRaised(const char* where, const char* what) {
  try {
    Debug(std::string(where) + ": " + what);
  } catch (...) {
    // Building the line failed (memory): nowhere left to tell it; the export still returns its failure.
  }
}

template <class Body>
int Guarded(const char* where, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    LogRaised(where, e.what());
  } catch (...) {
    LogRaised(where, kqb::CurrentExceptionText().c_str());
  }
  return kRaisedError;
}

int Open(UsbGpInfo* out) {
  if (g_device) return 1;
  auto dev = std::make_unique<UcoreDevice>();
  dev->wrapper = std::make_unique<omni::Wrapper>();
  ReadSettings(*dev);
  omni::Wrapper& w = *dev->wrapper;
  dev->count = w.openAllSpectrometers();
  if (dev->count <= 0) return dev->count;
  if (!out) {  // nowhere to describe the device: keep nothing open
    w.closeAllSpectrometers();
    return -1;
  }
  // Any error below drops the half-built device (the kit connection closes with the wrapper).
  struct CloseOnError {
    omni::Wrapper* w;
    ~CloseOnError() {
      if (!w) return;
      try {
        w->closeAllSpectrometers();
      } catch (...) {
        LogRaised("OpenUsbGpData: closing after a failed open", kqb::CurrentExceptionText().c_str());
      }
    }
  } guard{&w};

  UsbGpInfo info;
  std::memcpy(&info, out, sizeof info);  // the word not written stays as the caller had it
  if (!w.setCorrectForDetectorNonlinearity(0, true)) w.setCorrectForDetectorNonlinearity(0, false);
  const omni::DoubleArray coefficients = w.getCalibrationCoefficientsFromBuffer(0).getWlCoefficients();
  double wl[6] = {0, 0, 0, 0, 0, 0};  // the record's doubles sit on 4-byte boundaries: copied as bytes
  const int n = std::min(coefficients.getLength(), 6);
  for (int i = 0; i < n; ++i) wl[i] = coefficients.getDoubleValues()[i];
  std::memcpy(reinterpret_cast<unsigned char*>(&info) + offsetof(UsbGpInfo, wavelengthCoefficients), wl, sizeof wl);
  CopyText(info.serial, w.getSerialNumber(0));
  CopyText(info.name, w.getName(0));
  info.pixelCount = w.getNumberOfPixels(0);
  info.maximumIntensity = w.getMaximumIntensity(0);
  w.setScansToAverage(0, 1);
  w.setCorrectForElectricalDark(0, 1);
  if (dev->coolerMode == 1) {
    if (w.isFeatureSupportedThermoElectric(0)) {
      w.getFeatureControllerThermoElectric(0).setDetectorSetPointCelsius(static_cast<double>(dev->setPoint));
      w.getFeatureControllerThermoElectric(0).setTECEnable(true);
      w.getFeatureControllerThermoElectric(0).setFanEnable(true);
      char text[64];
      std::snprintf(text, sizeof text, "Set TE:%d", dev->setPoint);
      Debug(text);
      dev->coolerActive = true;
    } else {
      dev->coolerActive = false;
    }
  } else {
    dev->coolerActive = false;
    if (w.isFeatureSupportedThermoElectric(0)) {
      w.getFeatureControllerThermoElectric(0).setTECEnable(false);
      w.getFeatureControllerThermoElectric(0).setFanEnable(false);
    }
  }
  guard.w = nullptr;
  std::memcpy(out, &info, sizeof info);
  const int count = dev->count;
  g_device = dev.release();
  return count;
}

int Get(int pixelCount, int integrationTime, UsbGpData* out) {
  if (!g_device) return -1;
  if (g_device->count <= 0) return 0;
  if (!out) return -1;
  omni::Wrapper& w = *g_device->wrapper;
  w.setIntegrationTime(0, integrationTime);
  w.setScansToAverage(0, g_device->averaging);
  w.setBoxcarWidth(0, g_device->boxcar);
  double temperature = 0.0;
  if (w.isFeatureSupportedBoardTemperature(0)) {
    try {
      temperature = w.getFeatureControllerBoardTemperature(0).getBoardTemperatureCelsius();
    } catch (const omni::WrapperException& e) {
      temperature = 0.0;
      char text[256];
      std::snprintf(text, sizeof text, "Get PCB temprature failed :%s", e.getMessage().getASCII());
      Debug(text);
    }
  }
  if (g_device->coolerActive) {
    temperature = w.getFeatureControllerThermoElectric(0).getDetectorTemperatureCelsius();
    char text[64];
    std::snprintf(text, sizeof text, "%6.2f", temperature);
    Debug(text);
  }
  const omni::DoubleArray spectrum = w.getSpectrum(0);
  std::size_t size = 0;
  double* slot = Slot(*out, pixelCount, size);
  const std::size_t n = std::min<std::size_t>(size, static_cast<std::size_t>(std::max(spectrum.getLength(), 0)));
  std::copy(spectrum.getDoubleValues(), spectrum.getDoubleValues() + n, slot);
  out->temperature = temperature;
  return 0;
}

int Close() {
  if (!g_device) return -1;
  std::unique_ptr<UcoreDevice> dev(g_device);
  g_device = nullptr;  // released whatever the kit does
  if (dev->count > 0) dev->wrapper->closeAllSpectrometers();
  return 0;
}

}  // namespace

UCORE_EXPORT int OpenUsbGpData(UsbGpInfo* info) {
  return Guarded("OpenUsbGpData", [&] { return Open(info); });
}

UCORE_EXPORT int GetUsbGpData(int pixelCount, int integrationTime, UsbGpData* data) {
  return Guarded("GetUsbGpData", [&] { return Get(pixelCount, integrationTime, data); });
}

UCORE_EXPORT int CloseUsbGpData(void) {
  return Guarded("CloseUsbGpData", [] { return Close(); });
}
