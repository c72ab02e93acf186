// The halvex calibrations: the common calibrations over the serial spectrometer and the SX-A.
#include "drivers/common/calibration.h"
#include "drivers/halvex/halvex_driver.h"
#include "platform/clock.h"

namespace kqb::halvex {

namespace {

constexpr int kStandardLampSettleMs = 100;
constexpr int kVerifyWindowType = 2;  // 380-780 nm, as the other builds measure their factors

}  // namespace

int HalvexDriver::Converion(int port, int lampKelvin, int timeMs, int frameMode) {
  return cal::ResponsivityCalibration(ctx, kHalvexSerial, 1, lampKelvin, [&] {
    return AcquireSerialFrame(port, timeMs, frameMode, /*bringToTime=*/true) == kOk;
  });
}

int HalvexDriver::UsbConverion(int lampKelvin, int timeMs) {
  int device = 0;
  try {
    device = UsbDeviceNumber();
  } catch (const std::exception& e) {
    ctx.WriteLog(std::string("usbconverion: ") + e.what());
    return cal::kCalibrationFailed;
  }
  return cal::ResponsivityCalibration(ctx, kHalvexUsb, 1, lampKelvin, [&] {
    if (!usb_.open(device)) return false;
    struct Closer {
      const UsbApi& usb;
      ~Closer() {
        if (usb.close) usb.close();
      }
    } closer{usb_};
    DriverContext::Spectrum frame{};
    if (!UsbAcquire(timeMs, frame)) return false;
    ctx.RawSpectrum = frame;
    return true;
  });
}

int HalvexDriver::Verify(cal::Photometric quantity, int port, float standard, int timeMs, int frameMode) {
  return cal::PhotometricCalibration(ctx, quantity, standard, timeMs, 1, [&](ResultRecord& record) {
    SetInteTime(port, timeMs);
    return ColorTest(port, record, 0, 0, kVerifyWindowType, frameMode) == kOk;
  });
}

int HalvexDriver::Kqbspset(int port, int timeMs, double& x, double& y, double& cct) {
  return cal::StandardLampCalibration(ctx, 1, x, y, cct, [&] {
    SetInteTime(port, timeMs);
    CurrentClock().SleepMs(kStandardLampSettleMs);
    return FrameAtStoredTime(port, FrameMode, /*bringToTime=*/true) == kOk;
  });
}

int HalvexDriver::ReadBack(int port, int frameMode) {
  return cal::DarkSpectrumSeries(
      ctx, [&](int timeMs) { return AcquireSerialFrame(port, timeMs, frameMode, /*bringToTime=*/true) == kOk; });
}

}  // namespace kqb::halvex
