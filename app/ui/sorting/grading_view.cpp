// The automatic grading dialog's window and drawing: the window edits, the grading view (spectral and Planckian
// loci, the gamut fill, the axes), the target and cell outlines, and the reload of the bins after a change.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <exception>
#include "app/binning/bin_model.h"
#include "app/binning/bin_polygon.h"
#include "app/binning/range_bins.h"
#include "app/binning/sort_params_io.h"
#include "app/engine/config.h"
#include "app/engine/language.h"
#include "app/engine/measurement_job.h"
#include "app/ui/charts/cie_diagram.h"
#include "app/ui/charts/colour_chromaticity.h"
#include "app/ui/charts/colour_conversion.h"
#include "app/ui/charts/colour_matching.h"
#include "app/ui/common/input_dialog.h"
#include "app/ui/sorting/grading_dialog.h"
#include "app/ui/sorting/grading_dialog_text.h"
#include "platform/ini.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb::ui {

using namespace grading_text;

bool GradingDialog::ReadWindowEdits(GradingWindow& w) const {
  // A blank mask position is no number (the edits' text() would leave it out: "0. 5" would read as 0.5).
  for (const QLineEdit* e : {edtxmin, edtxmax, edtymin, edtymax})
    if (!e->hasAcceptableInput()) return false;
  auto a = Number(edtxmin->text()), b = Number(edtxmax->text()), c = Number(edtymin->text()),
       d = Number(edtymax->text());
  if (!a || !b || !c || !d) return false;
  w = {*a, *b, *c, *d};
  return true;
}

void GradingDialog::StoreWindow(const GradingWindow& w) {
  TCoordRange& r = Range();
  r.xmin = static_cast<float>(w.xmin);
  r.xmax = static_cast<float>(w.xmax);
  r.ymin = static_cast<float>(w.ymin);
  r.ymax = static_cast<float>(w.ymax);
  r.GradeStepX = (r.xmax - r.xmin) / 480.0f;
  r.GradeStepY = (r.ymax - r.ymin) / 480.0f;
}

std::optional<ChromaXY> GradingDialog::CornerValue(int corner) const {
  auto x = Number(cornerX[static_cast<size_t>(corner)]->text());
  auto y = Number(cornerY[static_cast<size_t>(corner)]->text());
  if (!x || !y) return std::nullopt;
  return ChromaXY{*x, *y};
}

void GradingDialog::DrawPolyline(QPainter& p, const std::vector<double>& xy, bool closed) {
  const GradingWindow w = Window();
  std::vector<QPoint> pts;
  for (size_t i = 0; i + 1 < xy.size(); i += 2) {
    GradingPixel px;
    if (!MapGradingView(w, xy[i], xy[i + 1], px)) return;
    pts.push_back(Px(px));
  }
  for (size_t i = 1; i < pts.size(); ++i) p.drawLine(pts[i - 1], pts[i]);
  if (closed && pts.size() > 2) p.drawLine(pts.back(), pts.front());
}

void GradingDialog::DrawLocus(QPainter& p) {
  std::vector<double> xy;
  for (int wl = 360; wl <= 730; ++wl) {
    double x = 0, y = 0;
    WavelengthToChromaticity(0, static_cast<std::uint16_t>(wl), x, y);
    xy.push_back(x);
    xy.push_back(y);
  }
  xy.push_back(xy[0]);
  xy.push_back(xy[1]);
  DrawPolyline(p, xy, false);
}

void DrawGradingFrameAndGrid(QPainter& p) {
  p.setPen(QPen(Qt::black, 2));
  p.drawLine(30, 10, 510, 10);
  p.drawLine(510, 10, 510, 490);
  p.drawLine(510, 490, 30, 490);
  p.drawLine(30, 490, 30, 10);
  const QPen dotted(Qt::black, 1, Qt::DotLine);
  const QPen solid(Qt::black, 1, Qt::SolidLine);
  for (int i = 1; i <= 10; ++i) {
    p.setPen(dotted);
    p.drawLine(31, 34 + 48 * (i - 1), 509, 34 + 48 * (i - 1));
    p.drawLine(54 + 48 * (i - 1), 11, 54 + 48 * (i - 1), 489);
    p.setPen(solid);
    p.drawLine(30, 10 + 48 * i, 510, 10 + 48 * i);
    p.drawLine(30 + 48 * i, 10, 30 + 48 * i, 490);
  }
}

namespace {

struct StampPixel {
  int x, y;
  QRgb colour;
};

// The pixels DrawGradingFrameAndGrid sets in a picture of this size and format, with their colours: the lines
// are opaque and drawn without antialiasing, so they leave the same pixels whatever lies beneath (found by
// drawing them once on white and once on black).
const std::vector<StampPixel>& FrameAndGridPixels(QSize size, QImage::Format format) {
  static std::vector<StampPixel> pixels;
  static QSize madeFor;
  static QImage::Format madeAs = QImage::Format_Invalid;
  if (madeFor == size && madeAs == format) return pixels;
  pixels.clear();
  QImage onWhite(size, format), onBlack(size, format);
  onWhite.fill(Qt::white);
  onBlack.fill(Qt::black);
  for (QImage* img : {&onWhite, &onBlack}) {
    QPainter p(img);
    DrawGradingFrameAndGrid(p);
  }
  const QRgb white = QColor(Qt::white).rgb(), black = QColor(Qt::black).rgb();
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) {
      const QRgb w = onWhite.pixel(x, y), b = onBlack.pixel(x, y);
      if (w != white || b != black) pixels.push_back({x, y, w != white ? w : b});
    }
  madeFor = size;
  madeAs = format;
  return pixels;
}

}  // namespace

void StampGradingFrameAndGrid(QImage& img) {
  const std::vector<StampPixel>& pixels = FrameAndGridPixels(img.size(), img.format());
  if (img.format() == QImage::Format_RGB888) {
    for (const StampPixel& px : pixels) {
      uchar* at = img.scanLine(px.y) + 3 * px.x;
      at[0] = static_cast<uchar>(qRed(px.colour));
      at[1] = static_cast<uchar>(qGreen(px.colour));
      at[2] = static_cast<uchar>(qBlue(px.colour));
    }
  } else {
    for (const StampPixel& px : pixels) img.setPixel(px.x, px.y, px.colour);
  }
}

void GradingDialog::PaintGamut() {
  QImage& img = Image1->Image();
  {
    QPainter p(&img);
    p.setPen(QPen(Qt::blue, 1));
    DrawLocus(p);
  }
  const GradingWindow w = Window();
  const int width = img.width();
  // A pixel's x depends on its column only, its y on its row only.
  std::vector<double> columnX(static_cast<std::size_t>(width));
  for (int c = 0; c < width; ++c) columnX[static_cast<std::size_t>(c)] = GradingPixelToChromaticity(w, c, 0).x;
  const GamutFill fill;
  for (int row = 0; row < img.height(); ++row) {
    const double y = GradingPixelToChromaticity(w, 0, row).y;
    uchar* line = img.scanLine(row);
    auto white = [&](int c) { return line[3 * c] == 255 && line[3 * c + 1] == 255 && line[3 * c + 2] == 255; };
    int first = -1, last = -1;
    for (int c = 0; c < width; ++c) {
      if (!white(c)) {
        first = c;
        break;
      }
    }
    if (first < 0) continue;
    for (int c = width - 1; c >= 0; --c) {
      if (!white(c)) {
        last = c;
        break;
      }
    }
    for (int c = first; c <= last; ++c) {
      const auto b = fill.Bytes(columnX[static_cast<std::size_t>(c)], y);
      line[3 * c] = static_cast<uchar>(b[0]);
      line[3 * c + 1] = static_cast<uchar>(b[1]);
      line[3 * c + 2] = static_cast<uchar>(b[2]);
    }
  }
}

void GradingDialog::DrawGradingDiagram() {
  TCoordRange& r = Range();
  r.GradeStepX = (r.xmax - r.xmin) / 480.0f;
  r.GradeStepY = (r.ymax - r.ymin) / 480.0f;
  QImage& img = Image1->Image();
  const GradingWindow w = Window();
  // The fill paints over the locus it is bounded by, so with the fill on the picture is the same with or without
  // the locus box, and depends on the window alone.
  if (cb3->isChecked() && !gamut_.isNull() && gamutWindow_ == w) {
    img = gamut_.copy();
  } else {
    img = QImage(kGradingViewWidth, kGradingViewHeight, QImage::Format_RGB888);
    img.fill(Qt::white);
    if (cb3->isChecked()) {
      PaintGamut();
      gamut_ = img.copy();
      gamutWindow_ = w;
    } else if (cb1->isChecked()) {
      QPainter p(&img);
      p.setPen(QPen(Qt::blue, 1));
      DrawLocus(p);
    }
  }
  QPainter p(&img);
  if (cb2->isChecked()) {
    p.setPen(QPen(Qt::blue, 1));
    std::vector<double> xy;
    for (int i = 0; i < kPlanckPoints; ++i) {
      const ChromaPoint c = PlanckPoint(i);
      xy.push_back(c.x);
      xy.push_back(c.y);
    }
    DrawPolyline(p, xy, false);
  }
  p.end();
  StampGradingFrameAndGrid(img);
  p.begin(&img);
  QFont f(QStringLiteral("宋体"));
  f.setPointSize(9);
  p.setFont(f);
  p.setPen(QColor(128, 0, 0));
  for (int i = 1; i <= 11; ++i) {
    const double yv = r.ymin + (r.ymax - r.ymin) * (i - 1) / 10.0;
    const double xv = r.xmin + (r.xmax - r.xmin) * (i - 1) / 10.0;
    p.drawText(QRect(3, 533 - 48 * i, 40, 14), Qt::AlignLeft | Qt::AlignTop, Q(FormatDecimal(yv, 2)));
    p.drawText(QRect(48 * i - 33, 495, 40, 14), Qt::AlignLeft | Qt::AlignTop, Q(FormatDecimal(xv, 2)));
  }
  p.end();
  Image1->update();
}

void GradingDialog::DrawTargetOutline() {
  const int n = CornerCountNow();
  std::vector<double> xy;
  for (int i = 0; i < n; ++i) {
    auto c = CornerValue(i);
    if (!c) return;
    xy.push_back(c->x);
    xy.push_back(c->y);
  }
  QPainter p(&Image1->Image());
  p.setPen(QPen(Qt::red, 1));
  DrawPolyline(p, xy, true);
  p.end();
  Image1->update();
}

void GradingDialog::DrawCellOutline(const GradingCell& cell, const QColor& colour) {
  const int n = std::min<int>(CornerCountNow(), static_cast<int>(cell.xy.size() / 2));
  auto xy = CellCorners(cell, n);
  if (!xy) return;
  QPainter p(&Image1->Image());
  p.setPen(QPen(colour, 1));
  DrawPolyline(p, *xy, true);
  p.end();
  Image1->update();
}

void GradingDialog::WriteWindowKeys() {
  const ConfigKeyName keys[] = {{"Dian", "xmin"}, {"Dian", "xmax"}, {"Dian", "ymin"}, {"Dian", "ymax"}};
  WriteConfigKeys(Cfg(), BiaoShi, Range(), keys);
}

void GradingDialog::ReloadBins() {
  if (!w_.bins) return;
  try {
    w_.bins->LoadBinsFromIni(IniPath(), BinOptions{Cfg().tempdb});
    w_.bins->LoadRejectBins(IniPath());
  } catch (const std::exception& e) {
    prompts_.warn(Tip(), QStringLiteral("Error：") + QString::fromUtf8(e.what()));
  }
}

}  // namespace kqb::ui
