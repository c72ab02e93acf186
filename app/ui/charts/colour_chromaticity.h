// CIEChromaticity: the main program's Planckian table in CIE 1960 (u, v), its conversion to CIE 1931 (x, y), the
// spectral locus, and the SDCM step of a point against an ellipse of the SDCM table. Qt-free.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kqb {

struct TSdcmTable;

struct ChromaPoint {
  double x = 0, y = 0;
};

// 67 points of the Planckian locus at reciprocal colour temperatures 0, 10, ... 660 per megakelvin.
inline constexpr int kPlanckPoints = 67;
extern const std::array<double, kPlanckPoints> kPlanckU;
extern const std::array<double, kPlanckPoints> kPlanckV;

// x = 3u / (2u - 8v + 4), y = 2v / (2u - 8v + 4).
ChromaPoint UvToXy(double u, double v);
// Point i of the Planckian table in (x, y).
ChromaPoint PlanckPoint(int i);

// The spectral locus as drawn: 360, 361, ... 730 nm (CIE 1931), then 360 nm again (the line of purples).
std::vector<ChromaPoint> SpectralLocusPoints();

// One SDCM reference: centre and metric (the table's g coefficients, already divided by 10000).
struct SdcmReference {
  std::string name;
  double xc = 0, yc = 0, g11 = 0, g12 = 0, g22 = 0;
};
// Entry index of the table; an index outside the loaded entries reads as all zeros.
SdcmReference SdcmReferenceAt(const TSdcmTable& table, int index);

// √(10000 (g11 dx² + 2 g12 dx dy + g22 dy²)); empty when the form is negative or not finite.
std::optional<double> SdcmSteps(const SdcmReference& ref, double x, double y);

// The ellipse of n steps: for i = 1 .. 360 (θ = i°) the point (xc - r cos θ, yc - r sin θ) with
// r = √(n² / (10000 (g11 cos² + 2 g12 cos sin + g22 sin²))). Empty when a denominator is not positive or a value
// is not finite (no ellipse is drawn then).
std::vector<ChromaPoint> SdcmEllipse(const SdcmReference& ref, double n);

}  // namespace kqb
