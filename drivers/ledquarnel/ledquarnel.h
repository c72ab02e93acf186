// Exports of libledquarnel.so (the QUARNEL spectrometer on EZ-USB bulk endpoints). Channel codes: the low four
// bits (1 to 4) choose the background set, the high four bits with them the intensity factor (0x10: kmcd11 to
// kmcd14, else kmcd21 to kmcd24); the station program passes 1.
//
// Results: 0 success; -1 no device open, -2 a transfer did not complete, -3 an error inside the call (a driver
// file missing or damaged), -4 the spectrum block came back short, -5 an integration time outside 0 to 65535 ms.
// A failed measurement leaves the caller's record and the backgrounds as they were.
#pragma once
#include <cstdint>

#include "drivers/common/result_record.h"

extern "C" {

// Finds the spectrometer by the CyUSB driver's interface and opens it (up to 10 tries), then reads
// "Sensitive.txt" and "Scalib_CIE.txt" beside the executable. 0, -1 when no device opened, -3 file error.
int32_t quarnelopen();
// The files as quarnelopen, then opens "\\.\EZUSB-0" to "\\.\EZUSB-9" until one opens: its handle, or -1.
int32_t OpenUsbDriver();
// Closes the device opened by quarnelopen. 0.
int32_t quarnelClose();
// One measurement of the channel at timeMs into the caller's 22256 bytes (734 result values, then the
// 2048-value processed frame); dx, dy added to x, y; window type 1 580-980 nm, 2 380-780 nm, 3 280-680 nm.
int32_t quarnelColorTest(int32_t channel, int32_t timeMs, double* record, double dx, double dy, int32_t windowType);
// Stores the channel's background at timeMs.
int32_t quarnelGetBack(int32_t channel, int32_t timeMs);
// Responsivity table "Scalib_CIE.txt" beside the executable from a lamp of lampKelvin treated as a blackbody,
// with the channel's background. 0 written; -1 failure (nothing written).
int32_t quarnelconverion(int32_t channel, int32_t lampKelvin, int32_t timeMs);
// Flux, intensity and power factors of [DINGBIAO] from a source of the given standard value (lm, mcd, mW);
// quarnelMcdVerify also sets the channel's kmcd1N / kmcd2N. 0 saved; -1 the measurement failed (nothing changed);
// -2 the settings file could not be written.
int32_t quarnelMlmVerify(int32_t channel, float standard, int32_t timeMs);
int32_t quarnelMcdVerify(int32_t channel, float standard, int32_t timeMs);
int32_t quarnelMwVerify(int32_t channel, float standard, int32_t timeMs);
// Standard-lamp colour calibration: x, y carry the lamp's chromaticity in and the measured one out, with its
// colour temperature, on success only. 0 calibrated, 1 no match, 2 no standard-lamp file, 3 error, 4 too weak.
int32_t quarnelkqbspset(int32_t channel, int32_t timeMs, double* x, double* y, double* cct);
// Radiant power (mW) of a source of the given flux from its record: -1 when the record has no visible
// spectrum, -2 on error.
double quarnelReadLmW(double flux, kqb::QuarnelResultRecord record);
// Flux between two wavelengths (10 nm grid, 380 to 780 nm): -1 to <= from, -2 outside the range, -3 no visible
// spectrum, -4 error.
double quarnelReadLmS(int32_t fromNm, int32_t toNm, double flux, kqb::QuarnelResultRecord record);
// All four background sets := 0. 0.
int32_t quarnelInitBack();
// The pixel wavelengths and signals of the last colour computation into the caller's 32768 bytes. 0.
int32_t quarnelGetWaveData(double* destination);

}  // extern "C"
