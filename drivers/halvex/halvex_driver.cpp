#include "drivers/halvex/halvex_driver.h"
#include "platform/exception_text.h"

#include <string>

#include "drivers/common/spectrum.h"
#include "drivers/halvex/serial_protocol.h"
#include "outside/USB/usb.h"
#include "platform/clock.h"
#include "platform/numbers.h"

namespace kqb::halvex {

namespace {

constexpr int kTimeElement = 2046;  // frame element holding the integration time the spectrometer used

// Closes the SX-A device when the scope ends, whatever path leaves it.
class UsbCloser {
 public:
  explicit UsbCloser(const UsbApi& usb) : usb_(usb) {}
  ~UsbCloser() {
    if (usb_.close) usb_.close();
  }
  UsbCloser(const UsbCloser&) = delete;
  UsbCloser& operator=(const UsbCloser&) = delete;

 private:
  const UsbApi& usb_;
};

}  // namespace

UsbApi LinkedUsbApi() {
  return UsbApi{&USB_OPEN, &USB_SET_INTE, &USB_SET_AVER, &USB_SET_BOXCAR, &USB_READ, &USB_CLOSE};
}

HalvexDriver::HalvexDriver(std::unique_ptr<PortIo> port, UsbApi usb)
    : ctx(kHalvexSerial), link(std::move(port)), usb_(usb) {}

void HalvexDriver::OnLoad() {
  ctx.OnLoad();
  StoredTime = -1;
}

int HalvexDriver::SetInteTime(int port, int timeMs) {
  StoredPort = port;
  StoredTime = timeMs;
  return kOk;
}

int HalvexDriver::FrameAtStoredTime(int port, int frameMode, bool bringToTime) {
  FrameMode = frameMode;
  // Up to two tries: the second follows a set-time command when the spectrometer reported another time.
  const int tries = bringToTime ? 2 : 1;
  for (int attempt = 0; attempt < tries; ++attempt) {
    if (link.OpenComPort(port) != 0) continue;
    {
      PortCloser closer(link);
      if (link.RequestFrame(FrameMode, ctx.RawSpectrum) <= 0) return kFailed;
      if (!bringToTime || ctx.RawSpectrum[kTimeElement] == StoredTime) return kOk;
    }
    link.SendInteTime(StoredPort, StoredTime);  // reopens the one port object on StoredPort and closes it
    CurrentClock().SleepMs(kSetTimeSettleMs);
  }
  return kFailed;
}

int HalvexDriver::AcquireSerialFrame(int port, int timeMs, int frameMode, bool bringToTime) {
  SetInteTime(port, timeMs);
  return FrameAtStoredTime(port, frameMode, bringToTime);
}

void HalvexDriver::ComputeMeasurement(ResultRecord& record) { MeasureFrame(ctx, kHalvexSerial, 1, 0, record); }

void HalvexDriver::UsbComputeMeasurement(const DriverContext::Spectrum& frame, int timeMs, ResultRecord& record) {
  ResultRecord first;
  ctx.RawSpectrum = frame;
  MeasureFrame(ctx, kHalvexUsb, 1, 0, first);
  for (int i = rr::kFlux; i < rr::kCount; ++i) first[i] = 0;
  first[rr::kInteTime] = timeMs;
  record = first;
}

int HalvexDriver::ColorTest(int port, ResultRecord& record, double dx, double dy, int windowType, int frameMode) {
  ctx.LoadDriverIni();
  ctx.XOffset = dx + ctx.Settings.xPara;
  ctx.YOffset = dy + ctx.Settings.yPara;
  ctx.WindowType = windowType;
  if (FrameAtStoredTime(port, frameMode, /*bringToTime=*/true) != kOk) return kFailed;
  ComputeMeasurement(record);
  return kOk;
}

int HalvexDriver::GetBack(int port, int timeMs, int frameMode) {
  // The background must be taken at the time of the measurements that subtract it, so the spectrometer is
  // brought to that time as ColorTest does.
  if (AcquireSerialFrame(port, timeMs, frameMode, /*bringToTime=*/true) != kOk) return kFailed;
  ctx.KeepBackground = 5;
  ctx.WindowType = 2;
  ResultRecord local;
  CalcColor(ctx, kHalvexSerial, 1, local, 1, 1);
  return kOk;
}

int HalvexDriver::UsbDeviceNumber() {
  return usbDeviceFile_.Get(ctx.ExeDir / "Sensitive.txt", [](const std::filesystem::path& path) {
    // Lines 1 to 6 numbers, lines 7 and 8 integers; line 7 is the device number.
    const auto lines = ReadTextLines(path, 8);
    if (lines.size() < 8) throw DriverFileError("Sensitive.txt: fewer than 8 lines");
    for (int i = 0; i < 6; ++i)
      if (!ParseFloat(lines[static_cast<std::size_t>(i)]))
        throw DriverFileError("Sensitive.txt: line " + std::to_string(i + 1) + " is not a number");
    const auto device = ParseInt(lines[6]);
    if (!device || *device < INT32_MIN || *device > INT32_MAX)
      throw DriverFileError("Sensitive.txt: line 7 is not an integer");
    if (!ParseInt(lines[7])) throw DriverFileError("Sensitive.txt: line 8 is not an integer");
    return static_cast<int>(*device);
  });
}

bool HalvexDriver::UsbAcquire(int timeMs, DriverContext::Spectrum& out) {
  if (timeMs < 0 || timeMs > 65535) return false;
  Clock& clock = CurrentClock();
  usb_.setInte(static_cast<uint16_t>(timeMs));
  clock.SleepMs(1);
  usb_.setAver(1);
  clock.SleepMs(1);
  usb_.setBoxcar(3);
  clock.SleepMs(1);
  DriverContext::Spectrum second{};
  return usb_.read(out.data(), second.data()) != 0;
}

int HalvexDriver::UsbColorTest(int timeMs, ResultRecord& record, double dx, double dy, int windowType) {
  try {
    const int device = UsbDeviceNumber();
    ctx.LoadDriverIni();
    ctx.XOffset = dx + ctx.Settings.xPara;
    ctx.YOffset = dy + ctx.Settings.yPara;
    ctx.WindowType = windowType;
    if (!usb_.open(device)) return kFailed;
    UsbCloser closer(usb_);
    DriverContext::Spectrum frame{};
    // A spectrum that was not read is never measured.
    if (!UsbAcquire(timeMs, frame)) return kUsbError;
    UsbComputeMeasurement(frame, timeMs, record);
    CurrentClock().SleepMs(1);
    return kOk;
  } catch (...) {
    ctx.WriteLog("usbColorTest: " + CurrentExceptionText());
    return kUsbError;
  }
}

int HalvexDriver::UsbGetBack(int timeMs) {
  const int device = UsbDeviceNumber();  // a bad "Sensitive.txt" leaves the call (the export maps it)
  if (!usb_.open(device)) return kOk;
  UsbCloser closer(usb_);
  DriverContext::Spectrum frame{};
  if (!UsbAcquire(timeMs, frame)) return kUsbError;  // the background stays as it was
  ctx.Background(1) = frame;
  return kOk;
}

int HalvexDriver::UsbSetInteTime(int device, int timeMs) {
  try {
    if (timeMs < 0 || timeMs > 65535) return kUsbError;
    if (!usb_.open(device)) return kFailed;
    UsbCloser closer(usb_);
    Clock& clock = CurrentClock();
    clock.SleepMs(100);
    usb_.setInte(static_cast<uint16_t>(timeMs));
    clock.SleepMs(100);
    usb_.setAver(1);
    clock.SleepMs(100);
    return kOk;
  } catch (...) {
    ctx.WriteLog("usbSetInteTime: " + CurrentExceptionText());
    return kUsbError;
  }
}

}  // namespace kqb::halvex
