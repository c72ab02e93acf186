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
  int32_t Open();   // 1 opened, 0 no device
  void Close();
  int32_t StoreDark(int32_t timeUs);
  int32_t Measure(int32_t timeUs, double* record, double dx, double dy, int32_t windowType);
  int32_t WaveData(double* buffer);
  // Lit standard: the intensity factor that makes the measured intensity equal to the standard.
  int32_t VerifyIntensity(float standard, int32_t timeUs);

 private:
  bool Frame(int32_t timeUs, DriverContext::Spectrum& out);
  std::mutex mu_;
  DriverProfile profile_;
  DriverContext ctx_;
  kqb::outside::SimClient sim_;
  double intensityFactor_ = 1;
};

}  // namespace kqb::leducore
