#include "app/ui/charts/colour_conversion.h"

namespace kqb {

float ClampSingle(float value, float lo, float hi) {
  if (value < lo) return lo;
  if (value > hi) return hi;
  return value;
}

namespace {
float Det3(float a11, float a12, float a13, float a21, float a22, float a23, float a31, float a32, float a33) {
  return a11 * (a22 * a33 - a23 * a32) - a12 * (a21 * a33 - a23 * a31) + a13 * (a21 * a32 - a22 * a31);
}
}  // namespace

void XyzToRgb(float X, float Y, float Z, const TRgbPrimaries& p, float& r, float& g, float& b) {
  const float rz = 1.0f - p.rx - p.ry;
  const float gz = 1.0f - p.gx - p.gy;
  const float bz = 1.0f - p.bx - p.by;
  const float d = Det3(p.rx, p.gx, p.bx, p.ry, p.gy, p.by, rz, gz, bz);
  if (d == 0.0f) {
    r = g = b = 0.0f;
    return;
  }
  r = Det3(X, p.gx, p.bx, Y, p.gy, p.by, Z, gz, bz) / d;
  g = Det3(p.rx, X, p.bx, p.ry, Y, p.by, rz, Z, bz) / d;
  b = Det3(p.rx, p.gx, X, p.ry, p.gy, Y, rz, gz, Z) / d;
}

bool InGamut(float r, float g, float b) { return r >= 0.0f && g >= 0.0f && b >= 0.0f; }

}  // namespace kqb
