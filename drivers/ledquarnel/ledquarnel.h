// Exports of libledquarnel.so (the QUARNEL spectrometer on EZ-USB bulk endpoints). Channel codes: the low four
// bits (1 to 4) choose the background set, the high four bits with them the intensity factor (0x10: kmcd11 to
// kmcd14, else kmcd21 to kmcd24); the station program passes 1.
//
// Results: 0 success; -1 no device open, -2 a transfer did not complete, -3 an error inside the call (a driver
// file missing or damaged), -4 the spectrum block came back short, -5 an integration time outside 0 to 65535 ms.
// A failed measurement leaves the caller's record and the backgrounds as they were.
#pragma once
#include <cstdint>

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
// All four background sets := 0. 0.
int32_t quarnelInitBack();
// The pixel wavelengths and signals of the last colour computation into the caller's 32768 bytes. 0.
int32_t quarnelGetWaveData(double* destination);

}  // extern "C"
