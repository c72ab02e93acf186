// The halvex library's state and measurement operations: the serial spectrometer on a COM port and the SX-A
// through the outside USB library. The C exports (exports.cpp) are thin shells over one HalvexDriver.
#pragma once
#include <cstdint>
#include <memory>

#include "drivers/common/calibration.h"
#include "drivers/common/driver_context.h"
#include "drivers/common/result_record.h"
#include "drivers/halvex/serial_link.h"

namespace kqb::halvex {

// The outside USB library's calls; the library as linked, or a test's stand-ins.
struct UsbApi {
  uint8_t (*open)(int32_t device);
  uint8_t (*setInte)(uint16_t timeMs);
  uint8_t (*setAver)(int32_t scans);
  uint8_t (*setBoxcar)(int32_t width);
  uint8_t (*read)(double* pixels, double* second);
  bool (*close)();
};
UsbApi LinkedUsbApi();

// Result codes of the exports.
inline constexpr int kOk = 0;
inline constexpr int kFailed = -1;    // serial: any failure; SX-A: device not opened
inline constexpr int kUsbError = -2;  // SX-A: an error inside the call ("Sensitive.txt" included)
// -3 is kRaisedError (drivers/common/raised_error.h): an error that would have left the export

class HalvexDriver {
 public:
  HalvexDriver(std::unique_ptr<PortIo> port, UsbApi usb);

  // Load steps: DriverDir, VerifyFlag, settings, backgrounds (DriverContext::OnLoad), StoredTime := -1.
  void OnLoad();

  // --- serial spectrometer ---
  // Stores the port and time that ColorTest brings the spectrometer to; sends nothing. 0.
  int SetInteTime(int port, int timeMs);
  // One measurement at the stored time: 0 measured, -1 failure. Errors of the driver files raise.
  int ColorTest(int port, ResultRecord& record, double dx, double dy, int windowType, int frameMode);
  // Stores the background at the given time: 0 stored, -1 failure.
  int GetBack(int port, int timeMs, int frameMode);

  // --- SX-A through the USB library ---
  int UsbColorTest(int timeMs, ResultRecord& record, double dx, double dy, int windowType);
  int UsbGetBack(int timeMs);
  int UsbSetInteTime(int device, int timeMs);
  const UsbApi& Usb() const { return usb_; }

  // One frame into RawSpectrum on the given port, the port opened and closed around it. With bringToTime the
  // spectrometer is first brought to timeMs (set-time command and a second frame when the frame reports
  // another time). 0, or -1 when the port could not be opened, the command not sent, the frame not complete
  // or the time not reached. For the measurement and calibration operations.
  int AcquireSerialFrame(int port, int timeMs, int frameMode, bool bringToTime);

  // SX-A: the device number, line 7 of "Sensitive.txt" beside the executable (lines 1 to 6 numbers, 7 and 8
  // integers); throws DriverFileError. Read at every call; an unchanged file is not parsed again.
  // And one spectrum from the opened device: integration time, averaging
  // 1, boxcar 3 (1 ms apart), then the read; false when the time does not fit or nothing was read.
  int UsbDeviceNumber();
  bool UsbAcquire(int timeMs, DriverContext::Spectrum& out);

  // --- calibrations (halvex_calibration.cpp); every serial frame is taken at the time the call names ---
  // Responsivity table against a lamp of the given colour temperature: 0 written, -1 failure.
  int Converion(int port, int lampKelvin, int timeMs, int frameMode);
  int UsbConverion(int lampKelvin, int timeMs);
  // Flux, intensity or power factor from a measurement at timeMs in the given frame mode (window 380-780 nm):
  // 0 saved, -1 measurement failed or dark, -2 settings file not written.
  int Verify(cal::Photometric quantity, int port, float standard, int timeMs, int frameMode);
  // Standard-lamp colour calibration in the current frame mode: 0 to 4 (cal::StandardLampResult).
  int Kqbspset(int port, int timeMs, double& x, double& y, double& cct);
  // Dark-spectrum files of the nine times: 0, or the time that failed.
  int ReadBack(int port, int frameMode);

  // The computation of a measurement from the frame in ctx.RawSpectrum: pass 1 with pass 2's Ra and R1..R15.
  void ComputeMeasurement(ResultRecord& record);
  // The SX-A's: both passes of CalcColorUsb on the frame, pass 2's Ra, no photometric fields, the time.
  void UsbComputeMeasurement(const DriverContext::Spectrum& frame, int timeMs, ResultRecord& record);

  DriverContext ctx;
  SerialLink link;  // DriverPort
  int FrameMode = 0;
  int StoredPort = 0;
  int StoredTime = -1;

 private:
  // One frame on the port at StoredTime (see AcquireSerialFrame); FrameMode := frameMode.
  int FrameAtStoredTime(int port, int frameMode, bool bringToTime);

  UsbApi usb_;
  ParsedFile<int> usbDeviceFile_;  // "Sensitive.txt" as UsbDeviceNumber last read it
};

}  // namespace kqb::halvex
