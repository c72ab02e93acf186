// XYZtoRGBconversion: linear RGB weights of a colour for a set of display primaries, and the gamut test.
// Single precision throughout, as the grading view's fill expects. Qt-free.
#pragma once

namespace kqb {

// Chromaticities of the primaries and the white: red x, y, green x, y, blue x, y, white x, y.
struct TRgbPrimaries {
  float rx, ry, gx, gy, bx, by, wx, wy;
};

// The display primaries of the grading view's gamut fill; the white is kept but not used by XyzToRgb.
inline constexpr TRgbPrimaries DisplayPrimaries{0.625f, 0.340f, 0.275f, 0.605f, 0.150f, 0.065f, 0.3127f, 0.3291f};

// lo when value < lo, hi when value > hi, else value.
float ClampSingle(float value, float lo, float hi);

// Solves M (r, g, b) = (X, Y, Z) by Cramer's rule, the columns of M being (x, y, 1 - x - y) of the red, green
// and blue primary (no scaling to the white). A singular M gives r = g = b = 0.
void XyzToRgb(float X, float Y, float Z, const TRgbPrimaries& primaries, float& r, float& g, float& b);

// r, g and b all at least 0.
bool InGamut(float r, float g, float b);

}  // namespace kqb
