// Exports of libledtormix.so (the SX-B spectrometer through its CH375 USB chip). The CH375 transport with its
// measurement exports joins this library in its own change.
#pragma once
#include <cstdint>

extern "C" {

// Every background value := 0. 0.
int32_t tormixInitBack();
// The pixel wavelengths and signals of the last colour computation into the caller's 32768 bytes. 0.
int32_t tormixGetWaveData(double* destination);

}  // extern "C"
