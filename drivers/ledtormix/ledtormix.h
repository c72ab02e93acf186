// Exports of libledtormix.so: the SX-B spectrometer through its CH375 USB chip (device index 0).
// Ints are 32-bit, records are the caller's 734-double ResultRecord (5872 bytes). 0 is success; -3 means an
// error was raised inside the call (a damaged settings or device file, for instance).
#pragma once
#include <cstdint>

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

// Every background value := 0. 0.
int32_t tormixInitBack();
// The pixel wavelengths and signals of the last colour computation into the caller's 32768 bytes. 0.
int32_t tormixGetWaveData(double* destination);

}  // extern "C"
