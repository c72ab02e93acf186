// leducore: the outside library of the OmniDriver-based spectrometer (spectrometer type 9 of the main program,
// type 4 of the wavelength-offset tool). Integration times arrive in ms x 1000. 0 is success unless said otherwise.
#pragma once
#include <cstdint>

#define KQB_LEDUCORE_API extern "C" __attribute__((visibility("default")))

// 0: the spectrometer could not be opened; any other value: opened.
KQB_LEDUCORE_API int32_t UcoreOpen();
KQB_LEDUCORE_API int32_t UcoreClose();
// Stores the dark spectrum the next lit measurement subtracts.
KQB_LEDUCORE_API int32_t ucoreGetBack(int32_t device, int32_t timeUs);
// One lit measurement into the caller's 734-double record; dx, dy are added to x and y.
KQB_LEDUCORE_API int32_t ucoreColorTest(int32_t device, int32_t timeUs, double* record, double dx, double dy,
                                        int32_t windowType);
// Measures the lit standard and stores the intensity factor ([DINGBIAO] kmcd and mcdtime of "leducore.ini").
// 0 stored; -1 failed measurement or no light; -2 settings file not written (nothing changed).
KQB_LEDUCORE_API int32_t UcoreMcdVerify(int32_t device, float standard, int32_t timeUs);
// Standard-lamp colour calibration: 0 done, 1 no match, 2 no standard-lamp data file, 3 error, 4 signal too weak.
// stdX, stdY carry the lamp's chromaticity; on 0 they and *extra (may be null) hold the measured x, y and
// colour temperature, "scalib_CIE.txt" and [leducore] xpara/ypara in the working folder are rewritten. On any
// other code nothing changes. The working folder's "Sensitive.txt" line 7 names the "<n>.kqbsp" lamp file.
KQB_LEDUCORE_API int32_t ucorekqbspset(int32_t device, int32_t timeUs, double* stdX, double* stdY, double* extra);
// 2048 pixel wavelengths (nm), then 2048 signals of the last measurement.
KQB_LEDUCORE_API int32_t UcoreGetWaveData(double* buffer);
