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
inline float ClampSingle(float value, float lo, float hi) {
  if (value < lo) return lo;
  if (value > hi) return hi;
  return value;
}

// Solves M (r, g, b) = (X, Y, Z) by Cramer's rule, the columns of M being (x, y, 1 - x - y) of the red, green
// and blue primary (no scaling to the white). A singular M gives r = g = b = 0.
void XyzToRgb(float X, float Y, float Z, const TRgbPrimaries& primaries, float& r, float& g, float& b);

// XyzToRgb for many colours of one set of primaries (a picture's fill): the determinant of M is taken once, the
// arithmetic is otherwise XyzToRgb's, value for value.
class RgbConverter {
 public:
  explicit RgbConverter(const TRgbPrimaries& p)
      : p_(p),
        rz_(1.0f - p.rx - p.ry),
        gz_(1.0f - p.gx - p.gy),
        bz_(1.0f - p.bx - p.by),
        d_(Det3(p.rx, p.gx, p.bx, p.ry, p.gy, p.by, rz_, gz_, bz_)) {}
  void operator()(float X, float Y, float Z, float& r, float& g, float& b) const {
    if (d_ == 0.0f) {
      r = g = b = 0.0f;
      return;
    }
    r = Det3(X, p_.gx, p_.bx, Y, p_.gy, p_.by, Z, gz_, bz_) / d_;
    g = Det3(p_.rx, X, p_.bx, p_.ry, Y, p_.by, rz_, Z, bz_) / d_;
    b = Det3(p_.rx, p_.gx, X, p_.ry, p_.gy, Y, rz_, gz_, Z) / d_;
  }

 private:
  static float Det3(float a11, float a12, float a13, float a21, float a22, float a23, float a31, float a32, float a33) {
    return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) + a13 * (a21 * a32 - a22 * a31);
  }
  TRgbPrimaries p_;
  float rz_, gz_, bz_, d_;
};

// r, g and b all at least 0.
bool InGamut(float r, float g, float b);

}  // namespace kqb
