// Stand-in for the colour library: the station's own colorimetry (drivers/common) over the spectrum it is
// given, so every colour value is computed, never canned.
#include "outside/vlt/vlt.h"
#include "platform/debug_output.h"
#include "platform/exception_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "drivers/common/cie_tables.h"
#include "drivers/common/colorimetry.h"
#include "drivers/common/cri.h"

namespace {

constexpr int kFirstNm = 280, kLastNm = 980, kPoints = kLastNm - kFirstNm + 1;

float Finite(double v) { return std::isfinite(v) ? static_cast<float>(v) : 0.0f; }

// Value of the table at nm: linear between neighbouring points, 0 outside.
double At(const float* wl, const float* val, int count, double nm) {
  if (nm < wl[0] || nm > wl[count - 1]) return 0;
  const float* it = std::lower_bound(wl, wl + count, static_cast<float>(nm));
  const int j = static_cast<int>(it - wl);
  if (j <= 0) return val[0];
  if (j >= count) return val[count - 1];
  const double d = double(wl[j]) - wl[j - 1];
  if (d <= 0) return val[j - 1];
  return val[j - 1] + (nm - wl[j - 1]) / d * (double(val[j]) - val[j - 1]);
}

struct Chroma {
  double x = 0, y = 0, u = 0, v = 0, cct = 0, dominant = 0, purity = 0;
};

Chroma FromXy(double x, double y) {
  Chroma c;
  c.x = x;
  c.y = y;
  const kqb::Uv uv = kqb::UvFromXy(x, y);
  c.u = uv.u;
  c.v = uv.v;
  const kqb::IsothermResult iso = kqb::IsothermTest(uv.u, uv.v);
  c.cct = iso.inRange ? iso.cct : kqb::McCamyCct(x, y);
  const kqb::DominantResult d = kqb::DominantWavelength(x, y);
  c.dominant = d.wavelength;
  c.purity = d.purity;
  return c;
}

}  // namespace

extern "C" {

int VLT_Ord3_ColorPara(const float* wl, const float* val, int count, float* er, int mode, float xIn, float yIn) {
  try {
    if (!wl || !val || !er || count < 2) return -1;
    std::array<double, kPoints> g{};
    for (int j = 0; j < kPoints; ++j) g[std::size_t(j)] = At(wl, val, count, kFirstNm + j);

    double X = 0, Y = 0, Z = 0;
    for (int nm = 380; nm <= 780; ++nm) {
      const auto& r = kqb::cie::Cmf1931(nm);
      const double s = g[std::size_t(nm - kFirstNm)];
      X += s * r.x;
      Y += s * r.y;
      Z += s * r.z;
    }
    const double sum = X + Y + Z;
    const bool light = std::isfinite(sum) && sum > 0 && Y > 0;

    std::fill(er, er + 30, 0.0f);
    Chroma own;
    if (light) own = FromXy(X / sum, Y / sum);
    const Chroma c = mode == 1 ? FromXy(xIn, yIn) : own;
    if (mode == 1 || light) {
      er[0] = Finite(c.x);
      er[1] = Finite(c.y);
      er[2] = Finite(c.u);
      er[3] = Finite(c.v);
      er[4] = Finite(c.cct);
      er[6] = Finite(c.dominant);
      er[7] = Finite(c.purity);
    }

    // Peak and half width from the table itself.
    int p = 0;
    for (int j = 1; j < count; ++j)
      if (val[j] > val[p]) p = j;
    if (val[p] > 0) {
      er[8] = wl[p];
      const double half = val[p] / 2.0;
      auto cross = [&](int a, int b) {  // val[a] > half >= val[b]
        const double d = double(val[a]) - val[b];
        return d > 0 ? wl[a] + (val[a] - half) / d * (double(wl[b]) - wl[a]) : double(wl[b]);
      };
      int l = p, r = p;
      while (l > 0 && val[l - 1] > half) --l;
      while (r < count - 1 && val[r + 1] > half) ++r;
      const double left = l > 0 ? cross(l, l - 1) : wl[0];
      const double right = r < count - 1 ? cross(r, r + 1) : wl[count - 1];
      er[9] = Finite(right - left);
    }

    // Colour rendering of the spectrum at its own colour temperature.
    if (light && own.cct > 0) {
      const kqb::ColourRenderingResult cr =
          kqb::ColourRendering(kqb::Spectrum1nm(g.data(), g.size()), own.cct, own.u, own.v, 15);
      if (cr.computed) {
        er[11] = Finite(cr.ra);
        for (int i = 0; i < 15; ++i) er[15 + i] = Finite(cr.r[std::size_t(i)]);
      }
    }
    return 0;
  } catch (...) {
    kqb::DebugOutput("VLT_GetColorParaDLL colour parameters: " + kqb::CurrentExceptionText());
    return -1;
  }
}

float VLT_Ord4_Weight(float nm) {
  if (!std::isfinite(nm) || nm < kqb::cie::kCmfFirstNm || nm > kqb::cie::kCmfLastNm) return 0.0f;
  const int lo = static_cast<int>(std::floor(nm));
  const double f = nm - lo;
  const double a = kqb::cie::PhotopicV(lo);
  const double b = lo < kqb::cie::kCmfLastNm ? kqb::cie::PhotopicV(lo + 1) : a;
  return static_cast<float>(a + f * (b - a));
}

}  // extern "C"
