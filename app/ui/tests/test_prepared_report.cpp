// Drawing a prepared report: items land where their millimetres say, at any scale, and one item alone as a picture.
#include <gtest/gtest.h>

#include <QPainter>

#include "app/ui/report/prepared_report.h"
#include "app/ui/tests/qt_app.h"

namespace kqb::ui::report {
namespace {

// The share of dark pixels in a rectangle of the image.
double DarkShare(const QImage& img, const QRect& r) {
  int dark = 0, all = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x, ++all)
      if (qGray(img.pixel(x, y)) < 128) ++dark;
  return all ? static_cast<double>(dark) / all : 0;
}

PreparedItem FilledBox(QRectF mm, QColor fill) {
  PreparedItem it;
  it.kind = PreparedItem::Kind::Shape;
  it.rectMm = mm;
  it.fill = fill;
  it.penColour = fill;
  return it;
}

QImage Draw(const PreparedPage& page, QSize px) {
  QImage img(px, QImage::Format_RGB32);
  img.fill(Qt::gray);
  QPainter p(&img);
  PaintPage(p, page, QRectF(QPointF(0, 0), QSizeF(px)));
  return img;
}

TEST(PreparedReportTest, ItemsLandAtTheirMillimetresAtAnyScale) {
  EnsureQtApp();
  PreparedPage page;
  page.sizeMm = QSizeF(100, 200);
  page.items.push_back(FilledBox(QRectF(10, 20, 30, 40), Qt::red));
  PreparedItem text;
  text.kind = PreparedItem::Kind::Text;
  text.rectMm = QRectF(50, 100, 40, 20);
  text.text = QStringLiteral("WWWW\nWWWW");
  text.font.sizePt = 24;
  text.font.bold = true;
  page.items.push_back(text);
  PreparedItem line;
  line.kind = PreparedItem::Kind::Line;
  line.lineMm = QLineF(0, 190, 100, 190);
  line.penWidthMm = 1;
  page.items.push_back(line);

  for (const double perMm : {2.0, 5.0}) {
    SCOPED_TRACE(perMm);
    const QImage img = Draw(page, QSize(int(100 * perMm), int(200 * perMm)));
    auto px = [&](double xMm, double yMm) { return img.pixelColor(int(xMm * perMm), int(yMm * perMm)); };
    EXPECT_EQ(px(25, 40), QColor(Qt::red));
    EXPECT_EQ(px(5, 40), QColor(Qt::white));   // left of the box: the page is white, not the image's grey
    EXPECT_EQ(px(45, 40), QColor(Qt::white));  // right of it
    EXPECT_LT(qGray(px(50, 190).rgb()), 100);  // the line
    const QRect textPx(int(50 * perMm), int(100 * perMm), int(40 * perMm), int(20 * perMm));
    EXPECT_GT(DarkShare(img, textPx), 0.05);
    // Text is clipped to its memo: nothing below it.
    EXPECT_EQ(DarkShare(img, QRect(int(50 * perMm), int(121 * perMm), int(40 * perMm), int(20 * perMm))), 0);
  }
}

TEST(PreparedReportTest, PageKeepsItsProportionsInAWideTarget) {
  EnsureQtApp();
  PreparedPage page;
  page.sizeMm = QSizeF(100, 100);
  page.items.push_back(FilledBox(QRectF(90, 90, 10, 10), Qt::blue));
  const QImage img = Draw(page, QSize(400, 200));  // two pixels per millimetre, the height decides
  EXPECT_EQ(img.pixelColor(190, 190), QColor(Qt::blue));
  EXPECT_EQ(img.pixelColor(300, 100), QColor(Qt::gray));  // beyond the page: untouched
}

TEST(PreparedReportTest, GraphicPaintsIntoItsRectangleAndRasterOfGivesItsPicture) {
  EnsureQtApp();
  PreparedItem g;
  g.kind = PreparedItem::Kind::Graphic;
  g.rectMm = QRectF(10, 10, 25.4, 12.7);
  QRectF seen;
  g.paint = [&seen](QPainter& p, const QRectF& target) {
    seen = target;
    p.fillRect(target, Qt::green);
  };
  PreparedPage page;
  page.sizeMm = QSizeF(50, 50);
  page.items.push_back(g);
  const QImage img = Draw(page, QSize(100, 100));
  EXPECT_NEAR(seen.left(), 20, 1e-9);
  EXPECT_NEAR(seen.width(), 50.8, 1e-9);
  EXPECT_EQ(img.pixelColor(30, 25), QColor(Qt::green));

  const QImage raster = RasterOf(g, 100);  // one inch by half an inch
  EXPECT_EQ(raster.size(), QSize(100, 50));
  EXPECT_EQ(raster.pixelColor(50, 25), QColor(Qt::green));
  EXPECT_TRUE(RasterOf(g, 0).isNull());

  PreparedItem pic;
  pic.kind = PreparedItem::Kind::Picture;
  pic.rectMm = QRectF(0, 0, 25.4, 25.4);
  pic.picture = QImage(10, 20, QImage::Format_RGB32);
  pic.picture.fill(Qt::red);
  const QImage fitted = RasterOf(pic, 100);
  EXPECT_EQ(fitted.pixelColor(50, 50), QColor(Qt::red));
  EXPECT_EQ(fitted.pixelColor(5, 50).alpha(), 0);  // the aspect kept: a transparent margin at the side
  pic.keepAspect = false;
  EXPECT_EQ(RasterOf(pic, 100).pixelColor(5, 50), QColor(Qt::red));
}

}  // namespace
}  // namespace kqb::ui::report
