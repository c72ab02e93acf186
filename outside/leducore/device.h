// What both stand-ins share: the spectrometer served by the station simulator's spectrum service ($KQB_SIM,
// spectrometer "omni1"), and the colour computation of the driver libraries over its 2048-pixel frames.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>

#include "drivers/common/driver_context.h"
#include "drivers/common/result_record.h"
#include "outside/simclient/sim_client.h"

namespace kqb::leducore {

class Device {
 public:
  explicit Device(const char* stem);
  int32_t Open();  // 1 opened, 0 no device
  void Close();
  int32_t StoreDark(int32_t timeUs);
  int32_t Measure(int32_t timeUs, double* record, double dx, double dy, int32_t windowType);
  int32_t WaveData(double* buffer);
  // Lit standard: the intensity factor that makes the measured intensity equal to the standard, kept in
  // [DINGBIAO] of the settings file (kmcd, mcdtime) so later measurements and later runs use it. 0 saved.
  int32_t VerifyIntensity(float standard, int32_t timeUs);
  // Standard-lamp colour calibration: x, y carry the lamp's chromaticity; on success (0) they and cct hold the
  // measured values, and "scalib_CIE.txt" and the settings file's xpara/ypara in the working folder are
  // rewritten. 1 no match, 2 no standard-lamp data file, 3 error, 4 signal too weak: nothing changes.
  int32_t StandardLamp(int32_t timeUs, double& x, double& y, double& cct);
  // Responsivity against a lamp of the given colour temperature: "Scalib_CIE.txt" beside the program, which
  // every later measurement reads. 0 written; -1 nothing changed.
  int32_t Responsivity(int32_t lampKelvin, int32_t timeUs);

 private:
  bool Frame(int32_t timeUs, DriverContext::Spectrum& out);
  int32_t MeasureLocked(int32_t timeUs, double* record, double dx, double dy, int32_t windowType);
  std::mutex mu_;
  DriverProfile profile_;
  DriverContext ctx_;
  kqb::outside::SimClient sim_;
};

}  // namespace kqb::leducore
