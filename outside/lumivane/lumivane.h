// The Lumivane spectrometer SDK as the emission adapter calls it (device index 0). Every call returns -1 on
// failure. Stand-in: outside/lumivane, served by the station simulator's spectrometer "lumivane".
#pragma once

#ifndef LMV_API
#define LMV_API __attribute__((visibility("default")))
#endif

extern "C" {
LMV_API int LMV_OpenSpectrometers(void);
LMV_API int LMV_CloseSpectrometers(void);
// Four coefficients of pixel wavelength against pixel index: c0 + c1 i + c2 i^2 + c3 i^3 nm (ascending).
LMV_API int LMV_GetWavelengthCalibrationCoefficients(int index, double* coefficients4);
LMV_API int LMV_GetSpectrometerPixelsNumber(int index);
LMV_API int LMV_SetIntegrationTime(int index, int microseconds);
LMV_API int LMV_SetAverageTimes(int index, int count);
// One raw spectrum: at most 2048 values into buffer, the device's pixel count into *count.
LMV_API int LMV_GetSpectum(int index, double* buffer, int* count);
// The linearised spectrum of n raw values.
LMV_API int LMV_NonlinearCalibration(int index, double* in, double* out, int n);
}
