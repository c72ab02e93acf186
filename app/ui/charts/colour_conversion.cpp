#include "app/ui/charts/colour_conversion.h"

namespace kqb {

void XyzToRgb(float X, float Y, float Z, const TRgbPrimaries& p, float& r, float& g, float& b) {
  const RgbConverter convert(p);
  convert(X, Y, Z, r, g, b);
}

bool InGamut(float r, float g, float b) { return r >= 0.0f && g >= 0.0f && b >= 0.0f; }

}  // namespace kqb
