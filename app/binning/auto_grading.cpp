#include "app/binning/auto_grading.h"

#include <cmath>

#include "app/binning/bin_model.h"
#include "app/binning/bin_polygon.h"
#include "app/binning/range_bins.h"
#include "platform/numbers.h"

namespace kqb {

namespace {

bool ToUnits(double v, int32_t& out) {
  if (!std::isfinite(v) || std::fabs(v) > 100000) return false;
  out = static_cast<int32_t>(RoundHalfEven(v * 10000));
  return true;
}

std::string UnitsText(int32_t v) { return FormatDecimal(v / 10000.0, 4); }

float Step(double lo, double hi) { return (static_cast<float>(hi) - static_cast<float>(lo)) / 480.0f; }

}  // namespace

std::optional<GradingGrid> BuildGradingGrid(int cols, int rows, const std::array<ChromaXY, 4>& corners) {
  if (cols < 1 || rows < 1) return std::nullopt;
  TPoint p[4];
  for (int i = 0; i < 4; ++i) {
    if (!ToUnits(corners[i].x, p[i].x) || !ToUnits(corners[i].y, p[i].y)) return std::nullopt;
  }
  GradingGrid g;
  const TQuadRec quad = MakeQuad(p[0], p[1], p[2], p[3]);
  if (SubdivideQuad(quad, cols, rows, g.colLines, g.rowLines, g.quads) != cols * rows) return std::nullopt;
  g.cells.reserve(g.quads.size());
  for (size_t k = 0; k < g.quads.size(); ++k) {
    GradingCell c;
    c.id = std::to_string(k);
    for (const TPoint& q : g.quads[k].p) {
      c.xy.push_back(UnitsText(q.x));
      c.xy.push_back(UnitsText(q.y));
    }
    g.cells.push_back(std::move(c));
  }
  return g;
}

GradingCell HexagonCell(const std::array<std::string, 12>& editTexts) {
  GradingCell c;
  c.id = "1";
  c.xy.assign(editTexts.begin(), editTexts.end());
  return c;
}

std::optional<std::vector<double>> CellCorners(const GradingCell& cell, int cornerCount) {
  const size_t n = static_cast<size_t>(cornerCount) * 2;
  if (cell.xy.size() < n) return std::nullopt;
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) {
    auto d = ParseFloat(Trim(cell.xy[i]));
    if (!d || !std::isfinite(*d)) return std::nullopt;
    v[i] = *d;
  }
  return v;
}

std::optional<int> ParseMinCount(std::string_view text) {
  auto v = ParseInt(Trim(text));
  if (!v || *v < 0 || *v > 100) return std::nullopt;
  return static_cast<int>(*v);
}

std::optional<ChromaXY> FlowPoint(std::string_view xText, std::string_view yText) {
  auto x = ParseFloat(Trim(xText));
  auto y = ParseFloat(Trim(yText));
  if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return std::nullopt;
  return ChromaXY{*x, *y};
}

void CountPointsInCells(std::vector<GradingCell>& cells, const std::vector<ChromaXY>& points, int cornerCount) {
  std::vector<std::optional<std::vector<double>>> corners;
  corners.reserve(cells.size());
  for (auto& c : cells) {
    c.count = 0;
    corners.push_back(CellCorners(c, cornerCount));
  }
  for (const ChromaXY& p : points) {
    for (size_t i = 0; i < cells.size(); ++i) {
      if (!corners[i]) continue;
      if (PointInBinPolygon(std::span<const double>(*corners[i]), p.x, p.y)) {
        ++cells[i].count;
        break;
      }
    }
  }
}

void RemoveEmptyCells(std::vector<GradingCell>& cells, const std::vector<ChromaXY>& points, int cornerCount,
                      int minCount) {
  CountPointsInCells(cells, points, cornerCount);
  std::vector<GradingCell> kept;
  for (auto& c : cells) {
    if (c.count > minCount) kept.push_back(std::move(c));
  }
  cells = std::move(kept);
}

std::vector<GradingCell> CellsOfBins(const BinModel& model) {
  std::vector<GradingCell> out;
  const int n = CornerCount(model.Tempdb()) * 2;
  int id = 1;
  for (const TfxSePin& row : model.Tables().aryFxSp[0]) {
    GradingCell c;
    c.id = std::to_string(id++);
    for (int i = 0; i < n; ++i) c.xy.push_back(FormatDecimal(row.xy[static_cast<size_t>(i)], 4));
    out.push_back(std::move(c));
  }
  return out;
}

std::string CellCornerList(const GradingCell& cell) {
  std::string s;
  for (size_t i = 0; i + 1 < cell.xy.size(); i += 2) s += "(" + cell.xy[i] + "," + cell.xy[i + 1] + ")";
  return s;
}

SortIoStatus UpdateXYSortParams(const std::filesystem::path& iniPath, const std::vector<GradingCell>& cells, int tempdb,
                                std::string_view timeText) {
  const int corners = CornerCount(tempdb);
  std::vector<std::vector<std::string>> rows;
  rows.reserve(cells.size());
  for (size_t i = 0; i < cells.size(); ++i) {
    if (!CellCorners(cells[i], corners)) {
      const std::string n = std::to_string(i + 1);
      const std::string need = std::to_string(corners * 2);
      return SortIoStatus::Fail(
          "第" + n + "行的坐标不是" + need + "个数值，坐标分选参数未更新",
          "Row " + n + " does not hold " + need + " coordinates; the coordinate sorting parameters were not updated");
    }
    rows.emplace_back(cells[i].xy.begin(), cells[i].xy.begin() + corners * 2);
  }
  return WriteXYCells(iniPath, rows, tempdb, timeText);
}

bool MapGradingView(const GradingWindow& w, double x, double y, GradingPixel& out) {
  const double sx = Step(w.xmin, w.xmax), sy = Step(w.ymin, w.ymax);
  const double fx = (x - static_cast<float>(w.xmin)) / sx;
  const double fy = (y - static_cast<float>(w.ymin)) / sy;
  if (!std::isfinite(fx) || !std::isfinite(fy) || std::fabs(fx) > 1e6 || std::fabs(fy) > 1e6) return false;
  out.x = RoundHalfEven(fx) + 30;
  out.y = 490 - RoundHalfEven(fy);
  return true;
}

ChromaXY GradingPixelToChromaticity(const GradingWindow& w, int px, int py) {
  const double sx = Step(w.xmin, w.xmax), sy = Step(w.ymin, w.ymax);
  return {(px - 30) * sx + static_cast<float>(w.xmin), (490 - py) * sy + static_cast<float>(w.ymin)};
}

GradingWindow RepairGradingAxes(GradingWindow w) {
  if (!(w.xmin < w.xmax)) {
    w.xmin = 0;
    w.xmax = 1;
  }
  if (!(w.ymin < w.ymax)) {
    w.ymin = 0;
    w.ymax = 1;
  }
  return w;
}

std::string CornerText(double v) { return FormatDecimal(v, 4); }

}  // namespace kqb
