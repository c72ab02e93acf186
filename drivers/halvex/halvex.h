// Exports of libhalvex.so: the serial spectrometer (COM port) and the SX-A (outside USB library).
// Ints are 32-bit, records are the caller's 734-double ResultRecord (5872 bytes). 0 is success; -3 means an
// error was raised inside the call (a damaged settings or device file, for instance).
#pragma once
#include <cstdint>

#include "drivers/common/result_record.h"

extern "C" {

// Serial spectrometer. SetInteTime stores the port and time that the next ColorTest brings the spectrometer
// to; GetBack stores the background at a time; ColorTest measures (window type 1 to 3, frame mode 1 to 3).
int32_t SetInteTime(int32_t port, int32_t timeMs);
int32_t ColorTest(int32_t port, double* record, double dx, double dy, int32_t windowType, int32_t frameMode);
int32_t GetBack(int32_t port, int32_t timeMs, int32_t frameMode);

// SX-A. usbColorTest: 0 measured, -1 device not opened, -2 error. usbGetBack: 0 (also with no device); -2 when
// the opened device gave no spectrum (the background stays as it was).
int32_t usbColorTest(int32_t unused, int32_t timeMs, double* record, double dx, double dy, int32_t windowType);
int32_t usbGetBack(int32_t timeMs);
int32_t usbSetInteTime(int32_t device, int32_t timeMs);

// Calibrations. converion: responsivity table "Scalib_CIE.txt" beside the executable against a lamp of the
// given colour temperature (K), serial spectrometer at the time and frame mode; usbconverion the same with the
// SX-A. 0 written, -1 failure (nothing written).
int32_t converion(int32_t port, int32_t lampKelvin, int32_t timeMs, int32_t frameMode);
int32_t usbconverion(int32_t lampKelvin, int32_t timeMs);
// Flux (lm), intensity (mcd) and power (mW) factors of "halvex.ini" [DINGBIAO] from a source of the standard
// value, measured at the time in the frame mode (1 to 3). 0 saved; -1 measurement failed or no light (factors
// unchanged); -2 settings file not written (factors unchanged).
int32_t MlmVerify(int32_t port, float standard, int32_t timeMs, int32_t frameMode);
int32_t McdVerify(int32_t port, float standard, int32_t timeMs, int32_t frameMode);
int32_t MwVerify(int32_t port, float standard, int32_t timeMs, int32_t frameMode);
// Standard-lamp colour calibration: x, y carry the lamp's chromaticity in and the measured one out, cct the
// measured colour temperature. 0 calibrated, 1 no match, 2 no standard-lamp file, 3 error, 4 signal too weak;
// x, y, cct change only on 0.
int32_t kqbspset(int32_t port, int32_t timeMs, double* x, double* y, double* cct);
// Dark-spectrum files "time_<ms>.jf" for 10 to 2400 ms: 0, or the time whose frame or file failed.
int32_t ReadBack(int32_t port, int32_t frameMode);
// Radiant power (mW) of a source of the given flux (lm) from a record passed by value: -1 no light, -2 error.
double ReadLmW(double flux, kqb::ResultRecord record);
// Flux between two wavelengths (380 to 780 nm): -1 to <= from, -2 outside the range, -3 no light, -4 error.
double ReadLmS(int32_t fromNm, int32_t toNm, double flux, kqb::ResultRecord record);

// Both: every background value := 0; the pixel wavelengths and signals of the last computation into 32768 bytes.
int32_t InitBack();
int32_t GetWaveData(double* destination);

}  // extern "C"
