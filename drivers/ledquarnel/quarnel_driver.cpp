#include "drivers/ledquarnel/quarnel_driver.h"

#include <string>
#include <utility>

#include "drivers/common/spectrum.h"
#include "outside/ezusb/ezusb.h"

namespace kqb::quarnel {

namespace {

constexpr int kLookupResultFound = EZUSB_FOUND;
constexpr int kLookupNoInfoSet = EZUSB_NO_INFO_SET;
constexpr std::size_t kPathBytes = 1024;

}  // namespace

EzUsbApi LinkedEzUsbApi() { return EzUsbApi{&EZUSB_FindInterface, &EZUSB_Open, &EZUSB_IoControl, &EZUSB_Close}; }

QuarnelDriver::QuarnelDriver(EzUsbApi api) : ctx(kLedquarnel), api_(api) {}

void QuarnelDriver::OnLoad() { ctx.OnLoad(); }

void QuarnelDriver::SetNotifier(Notifier notifier) { notifier_ = std::move(notifier); }

void QuarnelDriver::Notify(std::string_view text) {
  if (notifier_) notifier_(text);
  else ctx.WriteLog(text, 2);
}

std::string QuarnelDriver::FindCyUsbDevice() {
  if (!api_.findInterface) {
    Notify(kNoSetupServiceText);
    return {};
  }
  std::string path(kPathBytes, '\0');
  const int32_t rc = api_.findInterface(kCyUsbGuid, 0, path.data(), static_cast<int32_t>(path.size()));
  if (rc != kLookupResultFound) {
    Notify(rc == kLookupNoInfoSet ? kNoDriverText : kNoDeviceText);
    return {};
  }
  path.resize(path.find('\0'));
  return path;
}

int32_t QuarnelDriver::OpenPath(const std::string& path) {
  if (path.empty() || !api_.open) return kInvalidHandle;
  const int32_t h = api_.open(path.c_str());
  return h < 0 ? kInvalidHandle : h;
}

void QuarnelDriver::CloseDeviceHandle() {
  if (DeviceHandle != kInvalidHandle && api_.close) api_.close(DeviceHandle);
  DeviceHandle = kInvalidHandle;
}

int QuarnelDriver::Open() {
  // A second open (the main program opens again when a test type is chosen) must not leave the first handle.
  CloseDeviceHandle();
  const std::string path = FindCyUsbDevice();
  int32_t handle = kInvalidHandle;
  for (int attempt = 0; attempt < kOpenTries && handle == kInvalidHandle && !path.empty(); ++attempt)
    handle = OpenPath(path);
  DeviceHandle = handle;
  try {
    ctx.ReadDeviceFiles(kLedquarnel);
  } catch (...) {
    CloseDeviceHandle();  // no measurement can run without the device data
    throw;
  }
  QuarnelOpened = 1;
  if (DeviceHandle == kInvalidHandle) {
    ctx.WriteLog("quarnelopen: no QUARNEL spectrometer could be opened");
    return kNoDevice;
  }
  return kOk;
}

int32_t QuarnelDriver::OpenUsbDriver() {
  ctx.ReadDeviceFiles(kLedquarnel);
  CloseDeviceHandle();
  for (int n = 0; n <= 9 && DeviceHandle == kInvalidHandle; ++n)
    DeviceHandle = OpenPath("\\\\.\\EZUSB-" + std::to_string(n));
  return DeviceHandle;
}

int QuarnelDriver::Close() {
  if (QuarnelOpened && DeviceHandle != kInvalidHandle) CloseDeviceHandle();
  return kOk;
}

int QuarnelDriver::SendBulk(uint8_t endpoint, const Bytes& data) {
  Bytes block = TransferBlock(endpoint, data.size());
  Bytes area = data;  // the driver takes the data area as the request's output buffer
  uint32_t done = 0;
  if (!api_.ioControl(DeviceHandle, kBulkTransferCode, block.data(), static_cast<uint32_t>(block.size()), area.data(),
                      static_cast<uint32_t>(area.size()), &done) ||
      done != area.size())
    return kTransferFailed;
  return kOk;
}

int QuarnelDriver::ReadBulk(uint8_t endpoint, std::array<uint8_t, kBlockBytes>& into) {
  Bytes block = TransferBlock(endpoint, 0);
  uint32_t done = 0;
  if (!api_.ioControl(DeviceHandle, kBulkTransferCode, block.data(), static_cast<uint32_t>(block.size()), into.data(),
                      static_cast<uint32_t>(into.size()), &done))
    return kTransferFailed;
  return done < into.size() ? kShortRead : kOk;
}

int QuarnelDriver::ReadUsbSpectrum(int timeMs) {
  const auto timeCommand = TimeCommand(timeMs);
  if (!timeCommand) return kBadTime;
  if (DeviceHandle == kInvalidHandle || !api_.ioControl) return kNoDevice;
  if (const int rc = SendBulk(kEndpointOut, *timeCommand); rc != kOk) return rc;
  if (const int rc = SendBulk(kEndpointOut, StartCommand()); rc != kOk) return rc;
  std::array<uint8_t, kBlockBytes> received{};
  if (const int rc = ReadBulk(kEndpointIn, received); rc != kOk) return rc;
  DriverContext::Spectrum raw{};
  std::array<double, kDarkWords> dark{};
  if (DecodeSpectrumBlock(received, raw, dark) != BlockStatus::Valid) return kShortRead;
  UsbBuffer = received;
  DarkPixels = dark;
  ctx.RawSpectrum = raw;
  return kOk;
}

void QuarnelDriver::ComputeMeasurement(int channel, int timeMs, QuarnelResultRecord& out) {
  QuarnelResultRecord first;
  MeasureFrame(ctx, kLedquarnel, channel, timeMs, first.base, first.frame);
  out = first;
}

int QuarnelDriver::ColorTest(int channel, int timeMs, QuarnelResultRecord& record, double dx, double dy,
                             int windowType) {
  ctx.LoadDriverIni();
  ctx.ReadResponsivity();
  ctx.XOffset = dx + ctx.Settings.xPara;
  ctx.YOffset = dy + ctx.Settings.yPara;
  ctx.WindowType = windowType;
  if (const int rc = ReadUsbSpectrum(timeMs); rc != kOk) return rc;
  ComputeMeasurement(channel, timeMs, record);
  return kOk;
}

int QuarnelDriver::GetBack(int channel, int timeMs) {
  if (const int rc = ReadUsbSpectrum(timeMs); rc != kOk) return rc;
  ctx.KeepBackground = 5;
  ctx.WindowType = 2;
  QuarnelResultRecord local;
  local.base[rr::kInteTime] = timeMs;
  CalcColor(ctx, kLedquarnel, channel, local.base, 1, 1, local.frame);
  return kOk;
}

}  // namespace kqb::quarnel
