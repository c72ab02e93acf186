// Exports of libledtormix.so: the SX-B spectrometer through its CH375 USB chip (device index 0).
// Ints are 32-bit, records are the caller's 734-double ResultRecord (5872 bytes). 0 is success; -3 means an
// error was raised inside the call (a damaged settings or device file, for instance).
#pragma once
#include <cstdint>

#include "drivers/common/result_record.h"

extern "C" {

// Opens the chip: 0 opened; -1 the device could not be opened; -2 the notification set-up failed.
int32_t tormixopen();
// Buffered upload off and the chip closed, when it was ever opened. 0.
int32_t tormixClose();

// One measurement at the time (ms, 0 to 65279) into the record, window type 1 to 3, with the additions dx, dy
// to x and y. tormixGetBack stores the background at the time. Both: 0 measured; a failed exchange leaves the
// record (or the background) untouched and returns -2 (set-time command not written, or a time out of range),
// -5 (no ready answer in time), -7 (read command not written) or -8 (no full spectrum block in time);
// tormixColorTest -1 for a null record.
int32_t tormixColorTest(int32_t timeMs, double* record, double dx, double dy, int32_t windowType);
int32_t tormixGetBack(int32_t timeMs);

// Calibrations; each runs the exchange above and writes nothing from a failed one.
// tormixconverion: responsivity table "Scalib_CIE.txt" beside the executable against a lamp of the given
// colour temperature (K) at the time. 0 written, -1 failure (nothing written).
int32_t tormixconverion(int32_t lampKelvin, int32_t timeMs);
// Flux (lm), intensity (mcd) and power (mW) factors of "ledtormix.ini" [DINGBIAO] from a source of the standard
// value, measured at the time in window 2. 0 saved; -1 measurement failed or no light (factors unchanged); -2
// settings file not written (factors unchanged).
int32_t tormixMlmVerify(float standard, int32_t timeMs);
int32_t tormixMcdVerify(float standard, int32_t timeMs);
int32_t tormixMwVerify(float standard, int32_t timeMs);
// Standard-lamp colour calibration at the time: x, y carry the lamp's chromaticity in and the measured one out,
// cct the measured colour temperature. 0 calibrated, 1 no match, 2 no standard-lamp file, 3 error (a failed
// exchange included), 4 signal too weak; x, y, cct change only on 0.
int32_t tormixkqbspset(int32_t timeMs, double* x, double* y, double* cct);
// Radiant power (mW) of a source of the given flux (lm) from a record passed by value: -1 no light, -2 error.
double tormixReadLmW(double flux, kqb::ResultRecord record);
// Flux between two wavelengths (380 to 780 nm): -1 to <= from, -2 outside the range, -3 no light, -4 error.
double tormixReadLmS(int32_t fromNm, int32_t toNm, double flux, kqb::ResultRecord record);

// Every background value := 0. 0.
int32_t tormixInitBack();
// The pixel wavelengths and signals of the last colour computation into the caller's 32768 bytes. 0.
int32_t tormixGetWaveData(double* destination);

}  // extern "C"
