// The ledtormix calibrations: the common calibrations over the CH375 exchange.
#include "drivers/common/calibration.h"
#include "drivers/ledtormix/tormix_driver.h"

namespace kqb::tormix {

namespace {

constexpr int kVerifyWindowType = 2;  // the factors are measured in the 380-780 nm window

}  // namespace

int TormixDriver::Converion(int lampKelvin, int timeMs) {
  return cal::ResponsivityCalibration(ctx, kLedtormix, 1, lampKelvin, [&] { return Acquire(timeMs) == kOk; });
}

int TormixDriver::Verify(cal::Photometric quantity, float standard, int timeMs) {
  return cal::PhotometricCalibration(ctx, quantity, standard, timeMs, 1, [&](ResultRecord& record) {
    return ColorTest(timeMs, record, 0, 0, kVerifyWindowType) == kOk;
  });
}

int TormixDriver::Kqbspset(int timeMs, double& x, double& y, double& cct) {
  return cal::StandardLampCalibration(ctx, 1, x, y, cct, [&] { return Acquire(timeMs) == kOk; });
}

}  // namespace kqb::tormix
