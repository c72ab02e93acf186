// The C exports of libhalvex.so over the library's one HalvexDriver.
#include <cstring>

#include "drivers/common/library_frame.h"
#include "drivers/halvex/halvex.h"
#include "drivers/halvex/halvex_driver.h"

namespace {

using kqb::ResultRecord;
using kqb::frame::Guarded;
using kqb::halvex::HalvexDriver;

// Built at load (the constructor below) and destroyed at unload, with the serial port object it owns.
HalvexDriver& Lib() {
  static HalvexDriver driver(kqb::halvex::MakeSerialPortIo(), kqb::halvex::LinkedUsbApi());
  static const bool loaded = (driver.OnLoad(), true);
  (void)loaded;
  return driver;
}

__attribute__((constructor)) void LoadHalvex() { Lib(); }

// Runs a measurement on a copy of the caller's record and writes the copy back, so the record keeps what it
// had wherever the measurement did not write.
template <class Measure>
int32_t WithRecord(double* record, Measure&& measure) {
  ResultRecord r;
  std::memcpy(r.data(), record, sizeof r);
  const int32_t result = measure(r);
  std::memcpy(record, r.data(), sizeof r);
  return result;
}

}  // namespace

KQB_EXPORT int32_t SetInteTime(int32_t port, int32_t timeMs) {
  return Guarded(&Lib().ctx, "SetInteTime", [&] { return Lib().SetInteTime(port, timeMs); });
}

KQB_EXPORT int32_t ColorTest(int32_t port, double* record, double dx, double dy, int32_t windowType,
                             int32_t frameMode) {
  return Guarded(&Lib().ctx, "ColorTest", [&] {
    if (!record) return kqb::halvex::kFailed;
    return WithRecord(record, [&](ResultRecord& r) { return Lib().ColorTest(port, r, dx, dy, windowType, frameMode); });
  });
}

KQB_EXPORT int32_t GetBack(int32_t port, int32_t timeMs, int32_t frameMode) {
  return Guarded(&Lib().ctx, "GetBack", [&] { return Lib().GetBack(port, timeMs, frameMode); });
}

KQB_EXPORT int32_t usbColorTest(int32_t, int32_t timeMs, double* record, double dx, double dy, int32_t windowType) {
  return Guarded(&Lib().ctx, "usbColorTest", [&] {
    if (!record) return kqb::halvex::kUsbError;
    return WithRecord(record, [&](ResultRecord& r) { return Lib().UsbColorTest(timeMs, r, dx, dy, windowType); });
  });
}

KQB_EXPORT int32_t usbGetBack(int32_t timeMs) {
  return Guarded(&Lib().ctx, "usbGetBack", [&] { return Lib().UsbGetBack(timeMs); });
}

KQB_EXPORT int32_t usbSetInteTime(int32_t device, int32_t timeMs) {
  return Guarded(&Lib().ctx, "usbSetInteTime", [&] { return Lib().UsbSetInteTime(device, timeMs); });
}

KQB_EXPORT int32_t converion(int32_t port, int32_t lampKelvin, int32_t timeMs, int32_t frameMode) {
  return Guarded(&Lib().ctx, "converion", [&] { return Lib().Converion(port, lampKelvin, timeMs, frameMode); });
}

KQB_EXPORT int32_t usbconverion(int32_t lampKelvin, int32_t timeMs) {
  return Guarded(&Lib().ctx, "usbconverion", [&] { return Lib().UsbConverion(lampKelvin, timeMs); });
}

KQB_EXPORT int32_t MlmVerify(int32_t port, float standard, int32_t timeMs, int32_t frameMode) {
  return Guarded(&Lib().ctx, "MlmVerify",
                 [&] { return Lib().Verify(kqb::cal::Photometric::Flux, port, standard, timeMs, frameMode); });
}

KQB_EXPORT int32_t McdVerify(int32_t port, float standard, int32_t timeMs, int32_t frameMode) {
  return Guarded(&Lib().ctx, "McdVerify",
                 [&] { return Lib().Verify(kqb::cal::Photometric::Intensity, port, standard, timeMs, frameMode); });
}

KQB_EXPORT int32_t MwVerify(int32_t port, float standard, int32_t timeMs, int32_t frameMode) {
  return Guarded(&Lib().ctx, "MwVerify",
                 [&] { return Lib().Verify(kqb::cal::Photometric::Power, port, standard, timeMs, frameMode); });
}

KQB_EXPORT int32_t kqbspset(int32_t port, int32_t timeMs, double* x, double* y, double* cct) {
  return kqb::frame::LampCalibration(&Lib().ctx, "kqbspset", x, y, cct, [&](double& lx, double& ly, double& lc) {
    return Lib().Kqbspset(port, timeMs, lx, ly, lc);
  });
}

KQB_EXPORT int32_t ReadBack(int32_t port, int32_t frameMode) {
  return Guarded(&Lib().ctx, "ReadBack", [&] { return Lib().ReadBack(port, frameMode); });
}

KQB_EXPORT double ReadLmW(double flux, ResultRecord record) {
  return kqb::frame::ReadLmW(kqb::kHalvexSerial, flux, record);
}

KQB_EXPORT double ReadLmS(int32_t fromNm, int32_t toNm, double flux, ResultRecord record) {
  return kqb::frame::ReadLmS(fromNm, toNm, flux, record);
}

KQB_EXPORT int32_t InitBack() {
  return Guarded(&Lib().ctx, "InitBack", [&] { return kqb::frame::InitBack(Lib().ctx); });
}

KQB_EXPORT int32_t GetWaveData(double* destination) {
  return Guarded(&Lib().ctx, "GetWaveData", [&] { return kqb::frame::GetWaveData(Lib().ctx, destination); });
}
