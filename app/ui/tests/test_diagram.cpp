// Offscreen renders of the chromaticity pictures and the spectrum chart, checked at known pixels.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QCoreApplication>
#include <QEvent>
#include <QProgressBar>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "app/binning/bin_model.h"
#include "app/ui/charts/cie_diagram.h"
#include "app/ui/charts/colour_mapping.h"
#include "app/ui/charts/sdcm_view.h"
#include "app/ui/charts/spectrum_chart.h"
#include "app/ui/main/result_handler.h"
#include "app/ui/tests/qt_app.h"

namespace kqb::ui {
namespace {

class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> n{0};
    path_ =
        std::filesystem::temp_directory_path() / ("kqb_view_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path Write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
    return path_ / name;
  }

 private:
  std::filesystem::path path_;
};

QColor At(const QImage& img, int x, int y) { return img.pixelColor(x, y); }
bool IsRed(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }
bool IsBlack(QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; }
bool IsFuchsia(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() > 200; }
bool IsBlue(QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() > 200; }
bool IsWhite(QColor c) { return c.red() == 255 && c.green() == 255 && c.blue() == 255; }

class Diagrams : public ::testing::Test {
 protected:
  void SetUp() override { EnsureQtApp(); }
  // One XY bin: a square with two more corners to its left (a hexagon in six-corner mode).
  void LoadHexBin(int tempdb) {
    auto p = dir_.Write("bins.ini", "[SortXY]\r\nH1=0.35,0.35,0.45,0.35,0.45,0.45,0.35,0.45,0.32,0.42,0.32,0.38,\r\n");
    bins_.LoadBinsFromIni(p, BinOptions{tempdb});
    cfg_.tempdb = tempdb;
  }
  TempFolder dir_;
  BinModel bins_;
  TConfigPara cfg_;
};

TEST_F(Diagrams, ZoomViewFrameGridLociOutlinesAndCross) {
  LoadHexBin(1);
  CieDiagram cie(bins_, cfg_);
  TCoordRange w{0.30f, 0.50f, 0.30f, 0.50f, 0, 0, 0, 0};
  cie.DrawZoomDiagram(w);
  EXPECT_FLOAT_EQ(w.ZoomStepX, 0.2f / 320);
  const QImage& img = cie.Zoom()->Image();
  EXPECT_EQ(img.size(), QSize(336, 382));
  EXPECT_EQ(img.format(), QImage::Format_RGB888);
  EXPECT_TRUE(IsBlack(At(img, 5, 200)));    // frame, left
  EXPECT_TRUE(IsBlack(At(img, 325, 200)));  // frame, right
  EXPECT_TRUE(IsBlack(At(img, 200, 350)));  // frame, bottom
  EXPECT_TRUE(IsBlack(At(img, 101, 300)));  // solid grid line x = 5 + 32 * 3
  EXPECT_TRUE(IsWhite(At(img, 150, 300)));
  EXPECT_TRUE(IsWhite(At(img, 330, 10)));  // outside the frame, above the labels
  // Four-corner mode: the square's closing edge at x = 0.35, no edges to the extra corners.
  EXPECT_TRUE(IsRed(At(img, 150, 270)));  // bottom edge y = 0.35
  EXPECT_TRUE(IsRed(At(img, 85, 166)));   // closing edge corner 3 -> corner 0
  EXPECT_FALSE(IsRed(At(img, 37, 190)));
  // The Planckian locus crosses the window: some blue pixel on the row of y = 0.405 (off the grid lines).
  bool blue = false;
  for (int x = 6; x < 325; ++x) blue = blue || IsBlue(At(img, x, 182));
  EXPECT_TRUE(blue);

  cie.DrawZoomCross(0.40, 0.40);
  EXPECT_TRUE(IsFuchsia(At(cie.Zoom()->Image(), 165, 190)));
  EXPECT_TRUE(IsFuchsia(At(cie.Zoom()->Image(), 165, 188)));
  EXPECT_TRUE(IsFuchsia(At(cie.Zoom()->Image(), 167, 190)));
  cie.DrawZoomCross(NAN, 0.4);  // ignored

  // Six-corner mode: the hexagon's edge 4 -> 5 at x = 0.32 instead of the square's closing edge.
  LoadHexBin(2);
  cie.DrawZoomDiagram(w);
  EXPECT_TRUE(IsRed(At(cie.Zoom()->Image(), 37, 190)));
  EXPECT_FALSE(IsRed(At(cie.Zoom()->Image(), 85, 166)));
}

// After a zoom into a small window the loci, outlines and crosses stay inside the frame, and the axis labels
// stay inside the picture.
TEST_F(Diagrams, ZoomedWindowKeepsItsDrawingInsideTheFrameAndItsLabelsInThePicture) {
  LoadHexBin(1);
  CieDiagram cie(bins_, cfg_);
  TCoordRange w{0.36f, 0.44f, 0.36f, 0.44f, 0, 0, 0, 0};
  cie.DrawZoomDiagram(w);
  cie.DrawZoomCross(0.30, 0.30);  // outside the window
  const QImage& img = cie.Zoom()->Image();
  const QRect frame(QPoint(5, 30), QPoint(325, 350));
  int outside = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = At(img, x, y);
      if (!frame.contains(x, y) && (IsBlue(c) || IsRed(c) || IsFuchsia(c))) ++outside;
    }
  EXPECT_EQ(outside, 0);
  // The last x label "0.440" is whole: nothing of it touches the picture's right edge.
  bool edge = false;
  for (int y = 355; y < 370; ++y) edge = edge || !IsWhite(At(img, img.width() - 1, y));
  EXPECT_FALSE(edge);
  bool label = false;
  for (int y = 355; y < 370; ++y)
    for (int x = 300; x < img.width(); ++x) label = label || !IsWhite(At(img, x, y));
  EXPECT_TRUE(label);
}

TEST_F(Diagrams, ZoomViewRepairsABrokenWindowAndTheLocusFillsTheFullView) {
  CieDiagram cie(bins_, cfg_);
  TCoordRange w{0.5f, 0.5f, 0.2f, 0.1f, 0, 0, 0, 0};
  cie.DrawZoomDiagram(w);
  EXPECT_EQ(w.xmin, 0);
  EXPECT_EQ(w.xmax, 1);
  EXPECT_FLOAT_EQ(w.ZoomStepY, 1.0f / 320);
  // 0 .. 1: the locus passes the 520 nm point (0.0743, 0.8338).
  const PixelPoint p = MapZoomView(w, 0.0743, 0.8338);
  bool blue = false;
  for (int dx = -2; dx <= 2; ++dx)
    for (int dy = -2; dy <= 2; ++dy) blue = blue || IsBlue(At(cie.Zoom()->Image(), p.x + dx, p.y + dy));
  EXPECT_TRUE(blue);
}

TEST_F(Diagrams, CiePictureIsDrawnByTheProgramAndTakesCrossesAndOutlines) {
  LoadHexBin(1);
  ASSERT_TRUE(EnsurePictureFiles(dir_.path()));
  QImage bg;
  ASSERT_TRUE(LoadPicture(dir_.path() / "cie-std1.BMP", bg));  // found without regard to case
  EXPECT_EQ(bg.size(), QSize(328, 382));
  // Inside the locus the colours of the chromaticity, outside white.
  const PixelPoint green = MapCiePicture(0.2, 0.6);
  const QColor g = At(bg, green.x, green.y);
  EXPECT_GT(g.green(), g.red());
  EXPECT_GT(g.green(), g.blue());
  const PixelPoint red = MapCiePicture(0.58, 0.36);
  EXPECT_GT(At(bg, red.x, red.y).red(), At(bg, red.x, red.y).green());
  const PixelPoint out = MapCiePicture(0.7, 0.7);
  EXPECT_TRUE(IsWhite(At(bg, out.x, out.y)));
  QImage sdcmBg;
  ASSERT_TRUE(LoadPicture(dir_.path() / "3.bmp", sdcmBg));
  EXPECT_EQ(sdcmBg.size(), QSize(273, 273));
  // An existing picture is not replaced.
  const auto before = std::filesystem::last_write_time(dir_.path() / "CIE-Std1.bmp");
  dir_.Write("3.bmp", "not a picture");
  ASSERT_TRUE(EnsurePictureFiles(dir_.path()));
  EXPECT_EQ(std::filesystem::last_write_time(dir_.path() / "CIE-Std1.bmp"), before);
  EXPECT_FALSE(LoadPicture(dir_.path() / "3.bmp", sdcmBg));

  CieDiagram cie(bins_, cfg_);
  ASSERT_TRUE(cie.ReloadPicture(dir_.path()));
  cie.DrawPicturePoint(0.3127, 0.3291);
  const QImage& img = cie.Picture()->Image();
  for (auto [x, y] :
       {std::pair{139, 233}, std::pair{139, 225}, std::pair{139, 241}, std::pair{131, 233}, std::pair{147, 233}})
    EXPECT_TRUE(IsBlack(At(img, x, y))) << x << "," << y;
  // The bin outline in black: bottom edge of the square at y = 0.35, between its corners.
  const PixelPoint a = MapCiePicture(0.40, 0.35);
  EXPECT_TRUE(IsBlack(At(img, a.x, a.y)));
}

TEST_F(Diagrams, CiePictureTextsNeverCoverEachOther) {
  const std::vector<CiePictureLabel> labels = CiePictureLabels();
  ASSERT_EQ(labels.size(), 17u + 11u);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_TRUE(QRect(QPoint(0, 0), kCiePictureSize).contains(labels[i].rect)) << labels[i].text.toStdString();
    for (std::size_t j = i + 1; j < labels.size(); ++j)
      EXPECT_FALSE(labels[i].rect.intersects(labels[j].rect))
          << labels[i].text.toStdString() << " over " << labels[j].text.toStdString();
  }
}

TEST_F(Diagrams, SdcmViewTextsCrossAndEllipses) {
  TSdcmTable t;
  t.Count = 2;
  t.Names = {"T", "bad"};
  t.Centres[0] = {0.3127, 0.3291};
  t.Metric[0] = {86, -40, 45};
  t.Centres[1] = {0.3127, 0.3291};
  t.Metric[1] = {-1, 0, -1};
  cfg_.tempsrc = 0;
  SdcmView v(t, cfg_);
  ASSERT_TRUE(v.ReloadPicture(dir_.path()));
  v.DrawPoint(0.3127, 0.3291);
  EXPECT_EQ(v.Label()->text(), QStringLiteral("0.00 SDCM"));
  EXPECT_EQ(v.SdcmText(), QStringLiteral("0.00"));
  EXPECT_TRUE(v.Edit()->isHidden());
  const PixelPoint c = MapSdcmView(0.3127, 0.3291);
  const QImage& img = v.View()->Image();
  EXPECT_TRUE(IsBlack(At(img, c.x, c.y - 6)));  // the cross
  // The 5-step ellipse in red at θ = 90° (point (xc, yc - r), r = √(25 / (10000 g22))).
  const PixelPoint top = MapSdcmView(0.3127, 0.3291 - std::sqrt(25.0 / (10000 * 45)));
  EXPECT_TRUE(IsRed(At(img, top.x, top.y)));

  v.DrawPoint(0.3157, 0.3271);
  EXPECT_EQ(v.Label()->text(), QStringLiteral("3.79 SDCM"));
  EXPECT_EQ(v.SdcmText(), QStringLiteral("3.79"));

  // A reference that gives no distance leaves empty texts, never the previous LED's value.
  cfg_.tempsrc = 1;
  v.DrawPoint(0.33, 0.33);
  EXPECT_EQ(v.SdcmText(), QString());
  EXPECT_EQ(v.Label()->text(), QString());
  // An index outside the table reads as zeros: 0.00, no ellipse.
  cfg_.tempsrc = 57;
  v.DrawPoint(0.33, 0.33);
  EXPECT_EQ(v.SdcmText(), QStringLiteral("0.00"));
}

TEST_F(Diagrams, SpectrumChartSetupAndOneMeasurement) {
  TSdcmTable t;
  CieDiagram cie(bins_, cfg_);
  SdcmView sdcm(t, cfg_);
  SpectrumChart chart;
  QProgressBar bar;
  cfg_.ledtype = 1;
  ResultDisplays d(cie, sdcm, chart, bar, cfg_);
  d.SetPictureFolder(dir_.path());
  d.SetupSpectrumChart();
  EXPECT_EQ(chart.PointCount(), 401);
  EXPECT_EQ(chart.Label(0), QStringLiteral("380"));
  EXPECT_EQ(chart.Label(400), QStringLiteral("780"));
  EXPECT_EQ(chart.XMin(), 380);
  EXPECT_EQ(chart.XMax(), 780);
  EXPECT_EQ(chart.YMax(), 110);
  EXPECT_EQ(chart.YTicks(), (std::vector<double>{0, 20, 40, 60, 80, 100}));  // round values, not 27.5 steps
  EXPECT_EQ(chart.XTicks(), (std::vector<double>{400, 500, 600, 700}));

  d.drawten(true, 0, 0);  // as a run starts: fresh pictures, a cross at the origin
  EXPECT_TRUE(IsBlack(At(cie.Picture()->Image(), 24, 352)));
  TCoordRange w{0.30f, 0.50f, 0.30f, 0.50f, 0, 0, 0, 0};
  cie.DrawZoomDiagram(w);

  ResultRecord r;
  for (int nm = 280; nm <= 980; ++nm) r.SpectrumAt(nm) = nm == 500 ? 4000 : 1000;
  r[rr::kX] = 0.40;
  r[rr::kY] = 0.40;
  r[rr::kSaturation] = 0.456;
  QString wl, pc;
  d.DrawLine(r, wl, pc);
  EXPECT_EQ(chart.PointCount(), 401);
  EXPECT_EQ(chart.Point(120), QPointF(500, 100));
  EXPECT_EQ(chart.Point(0), QPointF(380, 25));
  EXPECT_EQ(chart.Label(0), QString());
  EXPECT_TRUE(wl.startsWith(QStringLiteral("380;382;")));
  EXPECT_TRUE(pc.startsWith(QStringLiteral("25;25;")));
  EXPECT_EQ(wl.count(';'), 201);
  EXPECT_EQ(bar.value(), 46);
  EXPECT_TRUE(IsFuchsia(At(cie.Zoom()->Image(), 165, 190)));
  const PixelPoint p = MapCiePicture(0.40, 0.40);
  EXPECT_TRUE(IsBlack(At(cie.Picture()->Image(), p.x, p.y + 5)));

  // Infrared range; a type without range leaves the chart empty and the lists empty.
  cfg_.ledtype = 2;
  d.DrawLine(r, wl, pc);
  EXPECT_EQ(chart.Point(0).x(), 580);
  EXPECT_TRUE(wl.startsWith(QStringLiteral("580;582;")));
  cfg_.ledtype = 0;
  d.DrawLine(r, wl, pc);
  EXPECT_EQ(chart.PointCount(), 0);
  EXPECT_TRUE(wl.isEmpty());
  EXPECT_TRUE(pc.isEmpty());
}

// The energy bar of a result is painted with the next paint pass, not inside the result's call (which the
// measuring job waits for); it still shows the new value.
TEST_F(Diagrams, EnergyBarPaintsAfterTheResultNotDuringIt) {
  TSdcmTable t;
  CieDiagram cie(bins_, cfg_);
  SdcmView sdcm(t, cfg_);
  SpectrumChart chart;
  QProgressBar bar;
  cfg_.ledtype = 1;
  ResultDisplays d(cie, sdcm, chart, bar, cfg_);
  d.SetPictureFolder(dir_.path());
  d.SetupSpectrumChart();
  d.drawten(true, 0, 0);
  bar.show();
  QCoreApplication::processEvents();

  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  bar.installEventFilter(&counter);
  ResultRecord r;
  for (int nm = 280; nm <= 980; ++nm) r.SpectrumAt(nm) = 1000;
  r[rr::kX] = 0.40;
  r[rr::kY] = 0.40;
  for (const double saturation : {0.25, 0.75}) {
    counter.paints = 0;
    r[rr::kSaturation] = saturation;
    QString wl, pc;
    d.DrawLine(r, wl, pc);
    EXPECT_EQ(bar.value(), static_cast<int>(saturation * 100));
    EXPECT_EQ(counter.paints, 0) << "painted inside the result's call";
    EXPECT_TRUE(bar.updatesEnabled());
    for (int i = 0; i < 20 && counter.paints == 0; ++i) QCoreApplication::processEvents();
    EXPECT_GT(counter.paints, 0) << "never painted";
  }
}

}  // namespace
}  // namespace kqb::ui
