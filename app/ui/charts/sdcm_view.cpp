#include "app/ui/charts/sdcm_view.h"

#include <QFont>
#include <QPainter>
#include <cmath>

#include "app/binning/result_grading.h"
#include "app/ui/charts/colour_chromaticity.h"
#include "app/ui/charts/colour_mapping.h"

namespace kqb::ui {

namespace {
void Polyline(QPainter& p, const std::vector<ChromaPoint>& pts) {
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    const PixelPoint a = MapSdcmView(pts[i].x, pts[i].y);
    const PixelPoint b = MapSdcmView(pts[i + 1].x, pts[i + 1].y);
    p.drawLine(a.x, a.y, b.x, b.y);
  }
}
}  // namespace

QImage RenderSdcmBackground() {
  QImage img(kSdcmViewSize, QImage::Format_RGB888);
  img.fill(Qt::white);
  {
    QPainter p(&img);
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(9);
    p.setFont(f);
    for (int i = 0; i <= 10; ++i) {
      const double v = 0.3 + 0.02 * i;
      const PixelPoint a = MapSdcmView(v, 0.3);
      const PixelPoint b = MapSdcmView(0.3, v);
      p.setPen(QPen(QColor(205, 205, 205), 1, i % 5 == 0 ? Qt::SolidLine : Qt::DotLine));
      p.drawLine(a.x, 0, a.x, 272);
      p.drawLine(0, b.y, 272, b.y);
      if (i > 0 && i < 10) {
        p.setPen(QColor(120, 120, 120));
        const QString t = QString::fromStdString(FormatDecimal(v, 2));
        p.drawText(QRect(a.x - 12, 262, 24, 10), Qt::AlignHCenter | Qt::AlignBottom, t);
        p.drawText(QRect(1, b.y - 5, 24, 10), Qt::AlignLeft | Qt::AlignVCenter, t);
      }
    }
    p.setPen(QPen(QColor(150, 150, 150), 1));
    std::vector<ChromaPoint> planck;
    for (int i = 0; i < kPlanckPoints; ++i) planck.push_back(PlanckPoint(i));
    Polyline(p, planck);
  }
  return img;
}

SdcmView::SdcmView(const TSdcmTable& table, const TConfigPara& cfg, QWidget* parent)
    : table_(table),
      cfg_(cfg),
      view_(new ImageView(kSdcmViewSize, parent)),
      label_(new QLabel(parent)),
      edit_(new QLineEdit(parent)) {
  view_->setObjectName(QStringLiteral("Image28"));
  label_->setObjectName(QStringLiteral("Label1"));
  edit_->setObjectName(QStringLiteral("Edit1"));
  edit_->setVisible(false);
}

bool SdcmView::ReloadPicture(const std::filesystem::path& dir) {
  EnsurePictureFiles(dir);
  QImage img;
  if (!LoadPicture(dir / "3.bmp", img)) return false;
  view_->SetImage(img);
  return true;
}

void SdcmView::DrawPoint(double x, double y) {
  label_->clear();
  edit_->clear();
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  QPainter p(&view_->Image());
  const PixelPoint c = MapSdcmView(x, y);
  p.setPen(QPen(Qt::black, 2, Qt::SolidLine));
  p.drawLine(c.x, c.y - 8, c.x, c.y + 8);
  p.drawLine(c.x - 8, c.y, c.x + 8, c.y);

  const SdcmReference ref = SdcmReferenceAt(table_, cfg_.tempsrc);
  const std::optional<double> steps = SdcmSteps(ref, x, y);
  if (steps) {
    const QString t = QString::fromStdString(FormatDecimal(*steps, 2));
    label_->setText(t + QStringLiteral(" SDCM"));
    edit_->setText(t);
    p.setPen(QPen(Qt::red, 2));
    Polyline(p, SdcmEllipse(ref, 5));
    p.setPen(QPen(Qt::blue, 2));
    Polyline(p, SdcmEllipse(ref, *steps));
  }
  p.setPen(QPen(Qt::black, 2));
  p.end();
  view_->update();
}

}  // namespace kqb::ui
