// The ledquarnel library's state and operations: the QUARNEL spectrometer on the EZ-USB bulk endpoints of the
// CyUSB driver. The C exports (exports.cpp) are thin shells over one QuarnelDriver.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "drivers/common/calibration.h"
#include "drivers/common/driver_context.h"
#include "drivers/common/result_record.h"
#include "drivers/ledquarnel/ezusb_protocol.h"

namespace kqb::quarnel {

// The device calls of the EZ-USB layer (outside/ezusb): the library as linked, or a test's stand-ins. A null
// findInterface stands for a device-setup service that cannot be loaded.
struct EzUsbApi {
  int32_t (*findInterface)(const char* guid, int32_t index, char* path, int32_t pathSize);
  int32_t (*open)(const char* path);
  int32_t (*ioControl)(int32_t handle, uint32_t code, const void* in, uint32_t inLength, void* out, uint32_t outLength,
                       uint32_t* returned);
  int32_t (*close)(int32_t handle);
};
EzUsbApi LinkedEzUsbApi();

inline constexpr const char* kCyUsbGuid = "{AE18AA60-7F6A-11D4-97DD-00010229B959}";
inline constexpr int32_t kInvalidHandle = -1;
inline constexpr int kOpenTries = 10;
// Texts of the device lookup, handed to the notifier.
inline constexpr const char* kNoSetupServiceText = "dll load error.exit program";
inline constexpr const char* kNoDriverText = "No CY USB Driver install";
inline constexpr const char* kNoDeviceText = "cy usb device not install";

// Result codes of the exports.
inline constexpr int kOk = 0;
inline constexpr int kNoDevice = -1;        // no device open (quarnelopen: none could be opened)
inline constexpr int kTransferFailed = -2;  // a transfer request did not complete
// -3 is kRaisedError (drivers/common/raised_error.h): an error that would have left the export (driver files)
inline constexpr int kShortRead = -4;  // the spectrum block came back shorter than 4160 bytes
inline constexpr int kBadTime = -5;    // an integration time the command cannot carry (0 to 65535 ms)

// Receives the texts the device lookup shows the operator. Default: the library's system log, which also goes to
// the debug output. It never ends the process.
using Notifier = std::function<void(std::string_view)>;

class QuarnelDriver {
 public:
  explicit QuarnelDriver(EzUsbApi api);

  // Load steps of the library (DriverContext::OnLoad: DriverDir, VerifyFlag, settings, all four backgrounds 0).
  void OnLoad();
  // Installs the host's notifier; an empty one restores the default.
  void SetNotifier(Notifier notifier);

  // Device path of interface 0 of the present CyUSB devices; empty (and the notifier told why) when none.
  std::string FindCyUsbDevice();

  // quarnelopen: finds and opens the device (up to 10 opens, a handle still held is closed first), reads
  // "Sensitive.txt" and "Scalib_CIE.txt" beside the executable, QuarnelOpened := 1. 0 with a device, kNoDevice
  // without; driver-file errors raise (the device is then left closed).
  int Open();
  // OpenUsbDriver: the two files, then "\\.\EZUSB-0" to "\\.\EZUSB-9" until one opens. The handle, or -1.
  int32_t OpenUsbDriver();
  // quarnelClose: closes the device when quarnelopen ran and a handle is held. 0.
  int Close();

  // The acquisition at timeMs: time command, start command, the 4160-byte read, decoded into RawSpectrum and
  // DarkPixels. 0, or kBadTime, kNoDevice, kTransferFailed, kShortRead; on failure RawSpectrum, UsbBuffer and
  // DarkPixels keep what they held. For the measurement and calibration operations.
  int ReadUsbSpectrum(int timeMs);

  // quarnelColorTest: one measurement of the channel into record (all 22256 bytes). The record is written only
  // when the spectrum was read; otherwise the acquisition's code. Driver-file errors raise.
  int ColorTest(int channel, int timeMs, QuarnelResultRecord& record, double dx, double dy, int windowType);
  // The computation of ColorTest on the frame in RawSpectrum: pass 1 with pass 2's Ra and R1 to R15.
  void ComputeMeasurement(int channel, int timeMs, QuarnelResultRecord& out);
  // quarnelGetBack: stores the channel's background at timeMs. 0, or the acquisition's code (nothing stored).
  int GetBack(int channel, int timeMs);

  // --- calibrations (quarnel_calibration.cpp), over ReadUsbSpectrum ---
  // quarnelconverion: the responsivity table from a lamp of lampKelvin; 0 written, -1 failure (nothing written).
  int Converion(int channel, int lampKelvin, int timeMs);
  // quarnelMlmVerify / quarnelMcdVerify / quarnelMwVerify: 0 saved, -1 the measurement failed (nothing
  // changed), -2 the settings file could not be written.
  int Verify(cal::Photometric quantity, int channel, float standard, int timeMs);
  // quarnelkqbspset: 0 to 4 (cal::StandardLampResult); x, y carry the lamp's chromaticity in.
  int Kqbspset(int channel, int timeMs, double& x, double& y, double& cct);

  const EzUsbApi& Api() const { return api_; }

  DriverContext ctx;
  int32_t DeviceHandle = kInvalidHandle;
  std::array<uint8_t, kBlockBytes> UsbBuffer{};
  std::array<double, kDarkWords> DarkPixels{};
  uint8_t QuarnelOpened = 0;

 private:
  void Notify(std::string_view text);
  int32_t OpenPath(const std::string& path);
  void CloseDeviceHandle();
  int SendBulk(uint8_t endpoint, const Bytes& data);
  int ReadBulk(uint8_t endpoint, std::array<uint8_t, kBlockBytes>& into);

  EzUsbApi api_;
  Notifier notifier_;
};

}  // namespace kqb::quarnel
