#include "app/ui/charts/colour_matching.h"

#include "drivers/common/cie_tables.h"

namespace kqb {

void GetColorMatchingRow(std::uint8_t observer, std::uint16_t wavelength, std::array<double, 3>& row) {
  if (!cie::InCmfRange(wavelength)) return;
  const cie::CmfRow* r = nullptr;
  if (observer == kObserver1931) r = &cie::Cmf1931(wavelength);
  else if (observer == kObserver1964) r = &cie::Cmf1964(wavelength);
  if (!r) return;
  row = {r->x, r->y, r->z};
}

void WavelengthToChromaticity(std::uint8_t observer, std::uint16_t wavelength, double& x, double& y) {
  std::array<double, 3> row{0, 0, 0};
  if (observer != kObserver1931 && observer != kObserver1964) return;
  if (!cie::InCmfRange(wavelength)) return;
  GetColorMatchingRow(observer, wavelength, row);
  const double s = row[0] + row[1] + row[2];
  if (s <= 0) return;
  x = row[0] / s;
  y = row[1] / s;
}

}  // namespace kqb
