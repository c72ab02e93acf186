// leducorespecal: the OmniDriver-based library as the spectral-calibration wizard links it. Results are ignored
// by its caller. Kept in its own header: its ucoreGetBack takes one argument.
#pragma once
#include <cstdint>

#define KQB_LEDUCORESPECAL_API extern "C" __attribute__((visibility("default")))

KQB_LEDUCORESPECAL_API int32_t UcoreOpen();
KQB_LEDUCORESPECAL_API int32_t ucoreColorTest(int32_t device, int32_t timeUs, double* record, double dx, double dy,
                                              int32_t windowType);
KQB_LEDUCORESPECAL_API int32_t ucoreGetBack(int32_t timeUs);
// Calibrates the spectral responsivity against a lamp of the given colour temperature (K): "Scalib_CIE.txt"
// beside the program, read by every later measurement. 0 written; -1 nothing changed.
KQB_LEDUCORESPECAL_API int32_t ucoreconverion(int32_t lampK, int32_t timeUs);
