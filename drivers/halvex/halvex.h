// Exports of libhalvex.so: the serial spectrometer (COM port) and the SX-A (outside USB library).
// Ints are 32-bit, records are the caller's 734-double ResultRecord (5872 bytes). 0 is success; -3 means an
// error was raised inside the call (a damaged settings or device file, for instance).
#pragma once
#include <cstdint>

extern "C" {

// Serial spectrometer. SetInteTime stores the port and time that the next ColorTest brings the spectrometer
// to; GetBack stores the background at a time; ColorTest measures (window type 1 to 3, frame mode 1 to 3).
int32_t SetInteTime(int32_t port, int32_t timeMs);
int32_t ColorTest(int32_t port, double* record, double dx, double dy, int32_t windowType, int32_t frameMode);
int32_t GetBack(int32_t port, int32_t timeMs, int32_t frameMode);

// SX-A. usbColorTest: 0 measured, -1 device not opened, -2 error. usbGetBack: 0 (also with no device).
int32_t usbColorTest(int32_t unused, int32_t timeMs, double* record, double dx, double dy, int32_t windowType);
int32_t usbGetBack(int32_t timeMs);
int32_t usbSetInteTime(int32_t device, int32_t timeMs);

// Both: every background value := 0; the pixel wavelengths and signals of the last computation into 32768 bytes.
int32_t InitBack();
int32_t GetWaveData(double* destination);

}  // extern "C"
