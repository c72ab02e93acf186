// The chromaticity pictures of the main window: the CIE 1931 picture with the XY bin outlines and a cross at each
// measured point ("CIE-Std1.bmp" as background), and the zoom view drawn entirely here. The maths lives in the
// Qt-free colour units; this file only paints.
#pragma once
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/binning/bin_model.h"
#include "app/engine/config.h"
#include "app/ui/charts/colour_mapping.h"

namespace kqb::ui {

// A widget that shows a picture the program draws into (the original's image controls).
class ImageView : public QWidget {
  Q_OBJECT
 public:
  ImageView(QSize size, QWidget* parent = nullptr);
  QImage& Image() { return image_; }
  const QImage& Image() const { return image_; }
  void SetImage(const QImage& image);
  QSize sizeHint() const override { return image_.size(); }

 signals:
  // The mouse over the picture, in the picture's pixels (moves without a button only with mouse tracking on).
  void mouseMoved(QPoint pos);
  void mousePressed(Qt::MouseButton button, QPoint pos);
  void mouseReleased(Qt::MouseButton button, QPoint pos);
  // A left press and release inside the picture.
  void clicked();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  QImage image_;
};

inline constexpr QSize kCiePictureSize{328, 382};
inline constexpr QSize kZoomViewSize{336, 382};

// The background picture of the CIE 1931 picture, drawn to its mapping: the colours inside the spectral locus,
// the locus with some wavelengths, the Planckian locus, the axes 0 .. 0.8 and their labels.
// The texts of the CIE 1931 picture: the axis numbers and the wavelengths along the spectral locus, each in its own
// rectangle so that none covers another.
struct CiePictureLabel {
  QString text;
  QRect rect;
  bool wavelength = false;
};
std::vector<CiePictureLabel> CiePictureLabels();
QImage RenderCieBackground();

// Writes "CIE-Std1.bmp" and "3.bmp" into dir unless they exist there (any case of the name). False when a file
// could not be written.
bool EnsurePictureFiles(const std::filesystem::path& dir);

// Loads a BMP picture found without regard to the case of its name; false when missing or unreadable.
bool LoadPicture(const std::filesystem::path& file, QImage& image);

// The outline of every XY row (enabled or not), four or six corners by tempdb, each corner joined to the next
// and the last back to the first, with the painter's pen. Corners that do not map to usable pixels are skipped.
void DrawBinOutlines(QPainter& painter, const std::vector<TfxSePin>& rows, int tempdb,
                     const std::function<PixelPoint(double, double)>& map);

class CieDiagram {
 public:
  // bins and cfg are read at every drawing (chip-1 XY rows, tempdb).
  CieDiagram(const BinModel& bins, const TConfigPara& cfg, QWidget* parent = nullptr);

  ImageView* Picture() { return picture_; }  // the CIE 1931 picture
  ImageView* Zoom() { return zoom_; }        // the zoom view

  // Loads "CIE-Std1.bmp" from dir into the picture (written first when missing); false when it cannot be had.
  bool ReloadPicture(const std::filesystem::path& dir);
  // The bin outlines (black, one pixel) and a black cross of ±8 pixels at (x, y) on the picture.
  void DrawPicturePoint(double x, double y);
  // The bin outlines alone (black, one pixel) on the picture.
  void DrawPictureOutlines();

  // Redraws the whole zoom view for the window; sets its zoom steps. A window that breaks xmax > xmin,
  // ymax > ymin is replaced by 0 .. 1 first.
  void DrawZoomDiagram(TCoordRange& window);
  void DrawSpectralLocus();
  void DrawPlanckianLocus();
  // A small fuchsia cross at (x, y) on the zoom view, mapped with the window of the last DrawZoomDiagram.
  void DrawZoomCross(double x, double y);
  const TCoordRange& ZoomWindow() const { return window_; }

 private:
  const BinModel& bins_;
  const TConfigPara& cfg_;
  ImageView* picture_;
  ImageView* zoom_;
  TCoordRange window_{0, 1, 0, 1, 0, 0, 1.0f / 320, 1.0f / 320};
};

}  // namespace kqb::ui
