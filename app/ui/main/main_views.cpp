// The main window's read-outs of its pictures: the CIE, SDCM and zoom read-outs, bin outlines, the rubber-band zoom,
// the spectrum chart's cursor and the clock.
#include "app/ui/main/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include "app/ui/main/flow_list_model.h"

#include "app/ui/charts/cie_diagram.h"
#include "app/ui/charts/spectrum_chart.h"
#include "app/ui/main/main_window_text.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb::ui {

// ---------------------------------------------------------------------------------------------------------------
// Views: read-outs, bin outlines, rubber-band zoom, chart cursor, clock

void MainWindow::ClockTick() {
  const QDateTime now = QDateTime::currentDateTime();
  label4_->setText(now.toString(QStringLiteral("   hh:mm:ss")));
  panels_[4]->setText(QStringLiteral("Date：") + now.toString(QStringLiteral("yyyy-MM-dd")));
}

void MainWindow::Image1MouseMove(int px, int py) {
  if (!label5_) return;
  const double x = (px - 24) * 0.8 / 293, y = (352 - py) * 0.8 / 290;
  label5_->setText(Q(FormatDecimal(x, 4) + "," + FormatDecimal(y, 4)));
}

void MainWindow::Image1Click() {
  if (!cie_) return;
  if (outlines_) {
    outlines_ = false;
    // The picture as stored: no outlines and no point.
    if (!cie_->ReloadPicture(AppPath())) {
      prompts_.error(QStringLiteral("CIE-Std1.bmp: ") + (ConfigPara.Language == "English"
                                                             ? QStringLiteral("the picture cannot be read")
                                                             : QStringLiteral("图片无法读取")));
    }
    return;
  }
  outlines_ = true;
  cie_->DrawPictureOutlines();
}

void MainWindow::Image28MouseMove(int px, int py) {
  const double x = px * 0.2 / 272 + 0.3, y = (272 - py) * 0.2 / 272 + 0.3;
  label125_->setText(Q(FormatDecimal(x, 4) + "," + FormatDecimal(y, 4)));
}

namespace {
// The chromaticity the zoom read-out shows: characters 3 to 8 as x, 12 to 17 as y ("X:%6.4f Y:%6.4f").
bool ReadoutChromaticity(const QString& text, float& x, float& y) {
  const std::optional<double> a = ParseFloat(Trim(text.mid(2, 6).toStdString()));
  const std::optional<double> b = ParseFloat(Trim(text.mid(11, 6).toStdString()));
  if (!a || !b) return false;
  x = static_cast<float>(*a);
  y = static_cast<float>(*b);
  return true;
}

void DrawBand(QImage& image, const QImage& under, QPoint a, QPoint b) {
  image = under;
  QPainter p(&image);
  p.setPen(QPen(Qt::black, 1, Qt::DotLine));
  p.drawRect(QRect(a, b).normalized());
}
}  // namespace

void MainWindow::Image25MouseMove(int px, int py) {
  if (!label123_) return;
  double x = 0, y = 0;
  ZoomPixelToWorld(CoordRange, px, py, x, y);
  label123_->setText(Q("X:" + FormatDecimal(x, 4, 6) + " Y:" + FormatDecimal(y, 4, 6)));
  if (dragging_ && cie_) {
    bandCorner_ = QPoint(px, py);
    DrawBand(cie_->Zoom()->Image(), bandUnder_, bandStart_, bandCorner_);
    cie_->Zoom()->update();
  }
}

void MainWindow::Image25MouseDown(Qt::MouseButton button, int px, int py) {
  if (button != Qt::LeftButton || !cie_) return;
  const bool wasDragging = dragging_;
  dragging_ = false;
  Image25MouseMove(px, py);  // the read-out of the press point, as the move before it left it
  if (!ReadoutChromaticity(label123_->text(), bandX1_, bandY1_)) return;
  ImageView* zoom = cie_->Zoom();
  if (!wasDragging || bandUnder_.isNull()) bandUnder_ = zoom->Image();  // a band left from before is erased
  bandStart_ = bandCorner_ = QPoint(px, py);
  DrawBand(zoom->Image(), bandUnder_, bandStart_, bandCorner_);
  dragging_ = true;
  zoom->update();
}

void MainWindow::Image25MouseUp(Qt::MouseButton button, int px, int py) {
  if (!cie_) return;
  const bool wasDragging = dragging_;
  dragging_ = false;
  if (button == Qt::LeftButton) {
    if (!wasDragging) return;  // the press started no band (outside the read-out's range)
    Image25MouseMove(px, py);
    float x2 = 0, y2 = 0;
    if (ReadoutChromaticity(label123_->text(), x2, y2)) {
      const float xa = std::min(bandX1_, x2), xb = std::max(bandX1_, x2);
      const float ya = std::min(bandY1_, y2), yb = std::max(bandY1_, y2);
      if (xa != xb) CoordRange.xmin = xa, CoordRange.xmax = xb;
      if (ya != yb) CoordRange.ymin = ya, CoordRange.ymax = yb;
    }
  } else {
    CoordRange.xmin = 0, CoordRange.xmax = 1, CoordRange.ymin = 0, CoordRange.ymax = 1;
  }
  bandUnder_ = QImage();
  cie_->DrawZoomDiagram(CoordRange);
  DrawFlowListCrosses();
  cie_->Zoom()->update();
}

void MainWindow::DrawFlowListCrosses() {
  if (!cie_) return;
  const FlowListModel& list = lstdata_->Model();
  const int cx = list.Column(QStringLiteral("CIE-x")), cy = list.Column(QStringLiteral("CIE-y"));
  if (cx < 0 || cy < 0) return;
  for (int i = 0; i < list.rowCount(); ++i) {
    const std::optional<double> x = ParseFloat(Trim(list.Text(i, cx).toStdString()));
    const std::optional<double> y = ParseFloat(Trim(list.Text(i, cy).toStdString()));
    if (x && y) cie_->DrawZoomCross(*x, *y);  // a text that is no number draws nothing
  }
}

void MainWindow::Chart1MouseMove(const QPoint& pos) {
  const QRectF plot = chart_->PlotRect();
  if (!plot.contains(pos)) return;
  const QString text = chart_->ReadoutAt(chart_->XAt(pos));
  if (!chartReadout_) return;
  label15_->setText(text);
  label15_->adjustSize();
  label15_->move(pos.x() - label15_->width(), static_cast<int>(plot.bottom()) - label15_->height());
  label15_->show();
  label15_->raise();
  rzLine1_->setGeometry(pos.x(), static_cast<int>(plot.top()), 1, static_cast<int>(plot.height()));
  rzLine1_->show();
  rzLine1_->raise();
}

void MainWindow::Chart1MouseDown() { chartReadout_ = !chartReadout_; }

}  // namespace kqb::ui
