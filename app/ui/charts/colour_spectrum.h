// The spectrum chart's numbers: the display range by LED type, the relative spectrum of one result as plotted,
// the two ";"-terminated lists the test report uses, and the energy bar. Qt-free.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "drivers/common/result_record.h"

namespace kqb {

// [Dian] LEDtype 1 visible 380..780 nm, 2 infrared 580..980 nm, 3 ultraviolet 280..680 nm; nothing otherwise.
std::optional<std::pair<int, int>> SpectrumRange(int ledtype);

struct SpectrumPlot {
  std::vector<double> wavelengths;  // one per nanometre of the range
  std::vector<double> percents;     // value / maximum x 100, two decimals
  std::string wavelengthList;       // every second wavelength from the range start, each followed by ";"
  std::string percentList;          // their percents in format "0", each followed by ";"
  double yMax = 0;                  // the chart's vertical maximum after plotting
};

// The plot of one result. yMaxBefore is the chart's vertical maximum before plotting; it is raised to 1.1 v when
// a value v reaches it (and v is not below the last value that raised it). A type without a range plots nothing.
SpectrumPlot ComputeSpectrumPlot(const ResultRecord& r, int ledtype, double yMaxBefore);

// The energy bar: round(100 x saturation ratio), held within 0..100 for the bar.
int EnergyBarPercent(double saturation);

}  // namespace kqb
