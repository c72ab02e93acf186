// The colour library the emission adapter reaches by ordinal. ELF has no ordinals: ordinal 3 and ordinal 4
// are the two named functions below, and the adapter calls them only through its table of the two.
#pragma once

#ifndef VLT_API
#define VLT_API __attribute__((visibility("default")))
#endif

extern "C" {
// Ordinal 3: colour parameters of a spectrum table (count points of wavelength nm and relative value, ascending
// wavelengths) into record values 0 to 29: 0 x, 1 y, 2 u, 3 v (CIE 1960), 4 CCT (K), 6 dominant wavelength
// (nm; negative: complementary), 7 excitation purity (fraction, as in the drivers' record), 8 peak wavelength, 9 half
// width (nm), 11 Ra, 15..29 R1..R15; 5, 10, 12..14 are 0. mode 0: everything from the spectrum (x, y ignored). mode 1:
// the chromaticity values (x, y, u, v, CCT, dominant wavelength, purity) from the given x, y; peak, half width and
// colour rendering from the spectrum. Returns 0; -1 for a null pointer or fewer than 2 points (record untouched).
VLT_API int VLT_Ord3_ColorPara(const float* wavelengths, const float* values, int count, float* record, int mode,
                               float x, float y);
// Ordinal 4: the photopic weighting V(λ) (CIE 1924, peak 1.0 at 555 nm), linear between whole nanometres,
// 0 outside 360 to 830 nm.
VLT_API float VLT_Ord4_Weight(float nm);
}
