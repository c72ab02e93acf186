// ColorMatchingFunctions: rows of the CIE colour-matching tables and the chromaticity of spectral colours.
// Qt-free; the tables are the constant data of drivers/common/cie_tables.h.
#pragma once
#include <array>
#include <cstdint>

namespace kqb {

inline constexpr int kObserver1931 = 0;  // CIE 1931 2° standard colorimetric observer
inline constexpr int kObserver1964 = 1;  // CIE 1964 10° supplementary standard observer

// Copies x̄, ȳ, z̄ of a whole wavelength (360..830 nm) of observer 0 or 1 into row. Any other observer, or a
// wavelength outside the table, leaves row as it was.
void GetColorMatchingRow(std::uint8_t observer, std::uint16_t wavelength, std::array<double, 3>& row);

// x = x̄ / (x̄ + ȳ + z̄), y = ȳ / (x̄ + ȳ + z̄) of the row; x and y stay as they were where the row is not found.
void WavelengthToChromaticity(std::uint8_t observer, std::uint16_t wavelength, double& x, double& y);

}  // namespace kqb
