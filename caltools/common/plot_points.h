// What the tools' charts show, computed without Qt: the points of a spectrum normalised to 100 and the gauge.
#pragma once
#include <span>
#include <string>
#include <vector>

#include "drivers/common/result_record.h"

namespace kqb::cal {

struct PlotPoint {
  double x = 0;
  double y = 0;
};

// v / m * 100 as the "0.00" text reads back; 0 when m is 0.
double Percent(double v, double m);
// Saturation ratio x 100, rounded (halves to even); 0 for a value that is not a number.
int GaugePercent(double saturation);

// The record's 401 values at 380 .. 780 nm, normalised to their largest value (from 0).
std::vector<PlotPoint> RecordPlot(const ResultRecord& record);
// The zero line x = from .. to, y = 0.
std::vector<PlotPoint> ZeroLine(int fromNm, int toNm);

// The pixels of a wave buffer (2048 wavelengths, then 2048 signals) from 380 to 580 nm inclusive, in pixel
// order, normalised to their largest signal (from 0).
inline constexpr int kWavePixels = 2048;
std::vector<PlotPoint> WavePlot(std::span<const double> waveBuffer);

// "λd:%5.1fnm,λp:%5.1fnm,x:%6.4f,y:%6.4f,Tc:%5.0fK,Ra:%4.1f" of the record (UTF-8).
std::string ResultLine(const ResultRecord& record);

}  // namespace kqb::cal
