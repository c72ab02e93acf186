// Exports of libledquarnel.so (the QUARNEL spectrometer on EZ-USB bulk endpoints). The EZ-USB transport with
// its measurement exports joins this library in its own change.
#pragma once
#include <cstdint>

extern "C" {

// All four background sets := 0. 0.
int32_t quarnelInitBack();
// The pixel wavelengths and signals of the last colour computation into the caller's 32768 bytes. 0.
int32_t quarnelGetWaveData(double* destination);

}  // extern "C"
