#include "app/ui/charts/cie_diagram.h"

#include <QFontMetrics>

#include <vector>

#include <array>

#include <QMouseEvent>

#include <QBuffer>
#include <QFont>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

#include "app/binning/bin_polygon.h"
#include "app/binning/result_grading.h"
#include "app/ui/charts/colour_chromaticity.h"
#include "app/ui/charts/colour_conversion.h"
#include "app/ui/charts/colour_matching.h"
#include "app/ui/charts/sdcm_view.h"
#include "platform/fileio.h"
#include "platform/paths.h"

namespace kqb::ui {

ImageView::ImageView(QSize size, QWidget* parent) : QWidget(parent), image_(size, QImage::Format_RGB888) {
  image_.fill(Qt::white);
  setFixedSize(size);
}

void ImageView::SetImage(const QImage& image) {
  image_ = image.convertToFormat(QImage::Format_RGB888);
  update();
}

void ImageView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, image_);
}

void ImageView::mouseMoveEvent(QMouseEvent* e) {
  emit mouseMoved(e->position().toPoint());
  QWidget::mouseMoveEvent(e);
}

void ImageView::mousePressEvent(QMouseEvent* e) {
  emit mousePressed(e->button(), e->position().toPoint());
  QWidget::mousePressEvent(e);
}

void ImageView::mouseReleaseEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  emit mouseReleased(e->button(), p);
  if (e->button() == Qt::LeftButton && rect().contains(p)) emit clicked();
  QWidget::mouseReleaseEvent(e);
}

namespace {

QPoint Q(PixelPoint p) { return {p.x, p.y}; }

void Line(QPainter& p, PixelPoint a, PixelPoint b) { p.drawLine(Q(a), Q(b)); }

// The colour of a chromaticity for the backgrounds: the display primaries' mix, brightened so black lines and
// crosses stay visible on it.
QColor ChromaColour(double x, double y) {
  float r = 0, g = 0, b = 0;
  XyzToRgb(static_cast<float>(x), static_cast<float>(y), static_cast<float>(1 - x - y), DisplayPrimaries, r, g, b);
  r = ClampSingle(r, 0, 1e9f);
  g = ClampSingle(g, 0, 1e9f);
  b = ClampSingle(b, 0, 1e9f);
  const float m = std::max({r, g, b});
  if (m <= 0) return Qt::white;
  auto c = [m](float v) { return static_cast<int>(std::lround(255 * (0.45f + 0.55f * std::pow(v / m, 1 / 2.2f)))); };
  return QColor(c(r), c(g), c(b));
}

QPolygonF LocusPolygon(const std::function<PixelPoint(double, double)>& map) {
  QPolygonF poly;
  for (const ChromaPoint& c : SpectralLocusPoints()) {
    const PixelPoint p = map(c.x, c.y);
    poly << QPointF(p.x, p.y);
  }
  return poly;
}

// Fills the area inside the spectral locus pixel by pixel; inverse maps a pixel to its chromaticity.
void FillLocus(QImage& img, const std::function<PixelPoint(double, double)>& map,
               const std::function<ChromaPoint(int, int)>& inverse) {
  const QPolygonF poly = LocusPolygon(map);
  for (int py = 0; py < img.height(); ++py) {
    for (int px = 0; px < img.width(); ++px) {
      if (!poly.containsPoint(QPointF(px, py), Qt::OddEvenFill)) continue;
      const ChromaPoint c = inverse(px, py);
      img.setPixelColor(px, py, ChromaColour(c.x, c.y));
    }
  }
}

void DrawPlanck(QPainter& p, const std::function<PixelPoint(double, double)>& map) {
  for (int i = 0; i + 1 < kPlanckPoints; ++i) {
    const ChromaPoint a = PlanckPoint(i);
    const ChromaPoint b = PlanckPoint(i + 1);
    Line(p, map(a.x, a.y), map(b.x, b.y));
  }
}

}  // namespace

QFont CiePictureFont() {
  QFont f(QStringLiteral("宋体"));
  f.setPixelSize(10);
  return f;
}

std::vector<CiePictureLabel> CiePictureLabels() {
  const QFontMetrics fm(CiePictureFont());
  std::vector<CiePictureLabel> out;
  const QRect picture(0, 0, 328, 382);
  auto box = [&](const QString& t, int cx, int cy, Qt::Alignment a) {
    const int w = fm.horizontalAdvance(t) + 1, h = fm.height();
    const int x = a & Qt::AlignRight ? cx - w : (a & Qt::AlignLeft ? cx : cx - w / 2);
    return QRect(x, cy - h / 2, w, h);
  };
  // The axis numbers 0.0 to 0.8 below the x axis, 0.1 to 0.8 left of the y axis.
  for (int i = 0; i <= 8; ++i) {
    const QString t = QString::fromStdString(FormatDecimal(i * 0.1, 1));
    const PixelPoint tx = MapCiePicture(i * 0.1, 0);
    const PixelPoint ty = MapCiePicture(0, i * 0.1);
    out.push_back({t, box(t, tx.x, tx.y + 4 + fm.height() / 2, Qt::AlignHCenter), false});
    if (i > 0) out.push_back({t, box(t, 20, ty.y, Qt::AlignRight), false});  // the origin is numbered once
  }
  // Wavelengths on the spectral locus: outside it first (left of its blue-green side, right of the rest), then
  // above, below or on the other side, wherever no other text stands.
  for (int nm : {460, 480, 490, 500, 510, 520, 540, 560, 580, 600, 620}) {
    double x = 0, y = 0;
    WavelengthToChromaticity(kObserver1931, static_cast<std::uint16_t>(nm), x, y);
    const PixelPoint pt = MapCiePicture(x, y);
    const QString t = QString::number(nm);
    const int h = fm.height();
    const QRect left = box(t, pt.x - 3, pt.y, Qt::AlignRight), right = box(t, pt.x + 3, pt.y, Qt::AlignLeft);
    const QRect above = box(t, pt.x, pt.y - 3 - h / 2, Qt::AlignHCenter);
    const QRect below = box(t, pt.x, pt.y + 3 + h / 2, Qt::AlignHCenter);
    const std::array<QRect, 4> tries =
        x < 0.2 ? std::array<QRect, 4>{left, above, below, right} : std::array<QRect, 4>{right, above, below, left};
    QRect chosen = tries[0];
    for (const QRect& r : tries) {
      const bool free =
          std::none_of(out.begin(), out.end(), [&](const CiePictureLabel& l) { return l.rect.intersects(r); });
      if (free && picture.contains(r)) {
        chosen = r;
        break;
      }
    }
    out.push_back({t, chosen, true});
  }
  return out;
}

QImage RenderCieBackground() {
  QImage img(kCiePictureSize, QImage::Format_RGB888);
  img.fill(Qt::white);
  const auto map = [](double x, double y) { return MapCiePicture(x, y); };
  FillLocus(img, map, [](int px, int py) { return ChromaPoint{(px - 24) * 0.8 / 293, (352 - py) * 0.8 / 290}; });
  QPainter p(&img);
  p.setFont(CiePictureFont());
  // Grid and axes 0 .. 0.8.
  p.setPen(QPen(QColor(200, 200, 200), 1, Qt::DotLine));
  for (int i = 1; i <= 8; ++i) {
    Line(p, map(i * 0.1, 0), map(i * 0.1, 0.8));
    Line(p, map(0, i * 0.1), map(0.8, i * 0.1));
  }
  p.setPen(QPen(Qt::black, 1));
  Line(p, map(0, 0), map(0.8, 0));
  Line(p, map(0, 0), map(0, 0.8));
  for (int i = 0; i <= 8; ++i) {
    const PixelPoint tx = map(i * 0.1, 0);
    const PixelPoint ty = map(0, i * 0.1);
    Line(p, tx, {tx.x, tx.y + 3});
    Line(p, ty, {ty.x - 3, ty.y});
  }
  const std::vector<CiePictureLabel> labels = CiePictureLabels();
  for (const CiePictureLabel& l : labels)
    if (!l.wavelength) p.drawText(l.rect, Qt::AlignCenter, l.text);
  p.drawText(QRect(300, 364, 28, 14), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("x"));
  p.drawText(QRect(2, 40, 20, 14), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("y"));
  // The spectral locus with some wavelengths, and the Planckian locus.
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.drawPolyline(LocusPolygon(map));
  for (const CiePictureLabel& l : labels)
    if (l.wavelength) p.drawText(l.rect, Qt::AlignCenter, l.text);
  p.setPen(QPen(QColor(90, 90, 90), 1));
  DrawPlanck(p, map);
  p.setPen(Qt::black);
  p.drawText(QRect(170, 20, 150, 14), Qt::AlignRight | Qt::AlignTop, QStringLiteral("CIE 1931"));
  return img;
}

namespace {
bool WriteBmp(const std::filesystem::path& file, const QImage& img) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  if (!img.save(&buf, "BMP")) return false;
  return WriteFileAtomic(file, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}
}  // namespace

bool EnsurePictureFiles(const std::filesystem::path& dir) {
  bool ok = true;
  std::error_code ec;
  if (!std::filesystem::exists(ResolveNoCase(dir / "CIE-Std1.bmp"), ec))
    ok = WriteBmp(dir / "CIE-Std1.bmp", RenderCieBackground()) && ok;
  if (!std::filesystem::exists(ResolveNoCase(dir / "3.bmp"), ec))
    ok = WriteBmp(dir / "3.bmp", RenderSdcmBackground()) && ok;
  return ok;
}

bool LoadPicture(const std::filesystem::path& file, QImage& image) {
  const auto bytes = ReadFileBytes(ResolveNoCase(file));
  if (!bytes) return false;
  QImage img;
  if (!img.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()), "BMP"))
    return false;
  image = img.convertToFormat(QImage::Format_RGB888);
  return true;
}

void DrawBinOutlines(QPainter& painter, const std::vector<TfxSePin>& rows, int tempdb,
                     const std::function<PixelPoint(double, double)>& map) {
  const int n = CornerCount(tempdb);
  for (const TfxSePin& row : rows) {
    bool usable = true;
    for (int k = 0; k < n * 2; ++k)
      if (!std::isfinite(row.xy[static_cast<size_t>(k)]) || std::fabs(row.xy[static_cast<size_t>(k)]) > 1e3)
        usable = false;
    if (!usable) continue;
    for (int k = 0; k < n; ++k) {
      const int j = (k + 1) % n;
      const auto a = map(row.xy[static_cast<size_t>(2 * k)], row.xy[static_cast<size_t>(2 * k + 1)]);
      const auto b = map(row.xy[static_cast<size_t>(2 * j)], row.xy[static_cast<size_t>(2 * j + 1)]);
      Line(painter, a, b);
    }
  }
}

CieDiagram::CieDiagram(const BinModel& bins, const TConfigPara& cfg, QWidget* parent)
    : bins_(bins),
      cfg_(cfg),
      picture_(new ImageView(kCiePictureSize, parent)),
      zoom_(new ImageView(kZoomViewSize, parent)) {
  picture_->setObjectName(QStringLiteral("Image1"));
  zoom_->setObjectName(QStringLiteral("Image25"));
}

bool CieDiagram::ReloadPicture(const std::filesystem::path& dir) {
  EnsurePictureFiles(dir);
  QImage img;
  if (!LoadPicture(dir / "CIE-Std1.bmp", img)) return false;
  picture_->SetImage(img);
  return true;
}

void CieDiagram::DrawPicturePoint(double x, double y) {
  {
    QPainter p(&picture_->Image());
    p.setPen(QPen(Qt::black, 1));
    const auto map = [](double a, double b) { return MapCiePicture(a, b); };
    DrawBinOutlines(p, bins_.Tables().aryFxSp[0], cfg_.tempdb, map);
    if (PixelUsable(x * 400, y * 400)) {
      const PixelPoint c = MapCiePicture(x, y);
      p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
      Line(p, {c.x, c.y - 8}, {c.x, c.y + 8});
      Line(p, {c.x - 8, c.y}, {c.x + 8, c.y});
    }
  }
  picture_->update();
}

void CieDiagram::DrawPictureOutlines() {
  {
    QPainter p(&picture_->Image());
    p.setPen(QPen(Qt::black, 1));
    DrawBinOutlines(p, bins_.Tables().aryFxSp[0], cfg_.tempdb, [](double a, double b) { return MapCiePicture(a, b); });
  }
  picture_->update();
}

namespace {
// The zoom view's frame, (5, 30) to (325, 350): what the window maps lies inside it.
constexpr QRect kZoomFrame(QPoint(5, 30), QPoint(325, 350));
}  // namespace

void CieDiagram::DrawZoomDiagram(TCoordRange& w) {
  RepairWindow(w);
  QImage& img = zoom_->Image();
  img = QImage(kZoomViewSize, QImage::Format_RGB888);
  img.fill(Qt::white);
  SetZoomSteps(w);
  window_ = w;
  DrawSpectralLocus();
  DrawPlanckianLocus();
  {
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 2));
    QFont f(QStringLiteral("宋体"));
    f.setPointSize(7);
    p.setFont(f);
    p.drawLine(5, 30, 325, 30);
    p.drawLine(325, 30, 325, 350);
    p.drawLine(325, 350, 5, 350);
    p.drawLine(5, 350, 5, 30);
    const QPen dotted(Qt::black, 1, Qt::DotLine);
    const QPen solid(Qt::black, 1, Qt::SolidLine);
    for (int i = 1; i <= 10; ++i) {
      p.setPen(dotted);
      p.drawLine(6, 46 + 32 * (i - 1), 324, 46 + 32 * (i - 1));
      p.setPen(solid);
      p.drawLine(5, 30 + 32 * i, 325, 30 + 32 * i);
      p.setPen(dotted);
      p.drawLine(22 + 32 * (i - 1), 31, 22 + 32 * (i - 1), 350);
      p.setPen(solid);
      p.drawLine(5 + 32 * i, 30, 5 + 32 * i, 350);
    }
    p.setPen(QColor(0x80, 0, 0));  // maroon
    for (int j = 1; j <= 11; ++j) {
      const QString yt = QString::fromStdString(FormatDecimal(w.ymin + (w.ymax - w.ymin) * (j - 1) / 10.0, 3));
      const QString xt = QString::fromStdString(FormatDecimal(w.xmin + (w.xmax - w.xmin) * (j - 1) / 10.0, 3));
      p.drawText(QRect(1, 16 + 32 * (11 - j), 60, 14), Qt::AlignLeft | Qt::AlignTop, yt);
      // The last x label ends at the picture's right edge instead of running out of it.
      if (j == 11) p.drawText(QRect(img.width() - 61, 355, 60, 14), Qt::AlignRight | Qt::AlignTop, xt);
      else p.drawText(QRect(32 * (j - 1), 355, 60, 14), Qt::AlignLeft | Qt::AlignTop, xt);
    }
    p.setClipRect(kZoomFrame);
    p.setPen(QPen(Qt::red, 1));
    const TCoordRange win = window_;
    DrawBinOutlines(p, bins_.Tables().aryFxSp[0], cfg_.tempdb,
                    [win](double a, double b) { return MapZoomView(win, a, b); });
  }
  zoom_->update();
}

void CieDiagram::DrawSpectralLocus() {
  QPainter p(&zoom_->Image());
  p.setClipRect(kZoomFrame);  // a zoomed window shows the part of the locus inside its frame only
  p.setPen(QPen(Qt::blue, 1));
  const auto pts = SpectralLocusPoints();
  for (size_t i = 0; i + 1 < pts.size(); ++i)
    Line(p, MapZoomView(window_, pts[i].x, pts[i].y), MapZoomView(window_, pts[i + 1].x, pts[i + 1].y));
}

void CieDiagram::DrawPlanckianLocus() {
  QPainter p(&zoom_->Image());
  p.setClipRect(kZoomFrame);
  p.setPen(QPen(Qt::blue, 1));
  const TCoordRange win = window_;
  DrawPlanck(p, [win](double a, double b) { return MapZoomView(win, a, b); });
}

void CieDiagram::DrawZoomCross(double x, double y) {
  if (!ValidWindow(window_) || !std::isfinite(x) || !std::isfinite(y)) return;
  const PixelPoint c = MapZoomView(window_, x, y);
  {
    QPainter p(&zoom_->Image());
    p.setClipRect(kZoomFrame);
    p.setPen(QPen(Qt::magenta, 1, Qt::SolidLine));
    Line(p, {c.x, c.y - 2}, {c.x, c.y + 3});
    Line(p, {c.x - 2, c.y}, {c.x + 3, c.y});
  }
  zoom_->update();
}

}  // namespace kqb::ui
