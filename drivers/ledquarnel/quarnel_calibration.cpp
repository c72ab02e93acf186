// The ledquarnel calibrations: the common calibrations over the EZ-USB acquisition.
#include "drivers/common/calibration.h"
#include "drivers/ledquarnel/quarnel_driver.h"

namespace kqb::quarnel {

namespace {

constexpr int kVerifyWindowType = 2;  // 380-780 nm

}  // namespace

int QuarnelDriver::Converion(int channel, int lampKelvin, int timeMs) {
  return cal::ResponsivityCalibration(ctx, kLedquarnel, channel, lampKelvin,
                                      [&] { return ReadUsbSpectrum(timeMs) == kOk; });
}

int QuarnelDriver::Verify(cal::Photometric quantity, int channel, float standard, int timeMs) {
  return cal::PhotometricCalibration(ctx, quantity, standard, timeMs, channel, [&](ResultRecord& record) {
    QuarnelResultRecord full;
    if (ColorTest(channel, timeMs, full, 0, 0, kVerifyWindowType) != kOk) return false;
    record = full.base;
    return true;
  });
}

int QuarnelDriver::Kqbspset(int channel, int timeMs, double& x, double& y, double& cct) {
  // The settings file is read by the calibration itself first (the profile says so).
  return cal::StandardLampCalibration(ctx, channel, x, y, cct, [&] { return ReadUsbSpectrum(timeMs) == kOk; });
}

}  // namespace kqb::quarnel
