// The map window, the second screen and their maps: updates of both stations, rebuild failures, refreshes on
// show, the pop-up commands and what a map looks like when drawn offscreen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QTabWidget>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "app/ui/main/flow_list_model.h"

#include "app/engine/config.h"
#include "app/engine/map_states.h"
#include "app/ui/main/position_maps.h"
#include "app/ui/main/second_screen.h"
#include "app/ui/main/station_maps_window.h"
#include "app/ui/tests/qt_app.h"
#include "platform/paths.h"

namespace kqb::ui {
namespace {

namespace fs = std::filesystem;

class MapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    savedApp_ = AppPath();
    dir_ = fs::temp_directory_path() / ("kqb_maps_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    SetAppPath(dir_);

    // Station defaults: 20 positions each, maps of 2 x 20 cells (more cells than positions held).
    cfg_.zhu = 20, cfg_.fu = 20;
    cfg_.testrow = 2, cfg_.testnum = 20, cfg_.testrow1 = 2, cfg_.testnum1 = 20;
    cfg_.showmoshi = 1;
    cfg_.ifsewen = 1, cfg_.sewen = 2700, cfg_.sewen2 = 3300;
    cfg_.ifciex = cfg_.ifciey = cfg_.iflm = cfg_.ifra = cfg_.ifr9 = cfg_.ifggl = 2;
    cfg_.ifshowtc = 1, cfg_.ifshowciex = cfg_.ifshowciey = cfg_.ifshowlm = cfg_.ifshowra = 2;
    cfg_.ifshowr9 = cfg_.ifshowggl = 2;
    cfg_.Station = 1;
    ResizePositionArrays(cfg_, arrays_);

    listview_.SetData(&cfg_, &arrays_);
    screen_.SetData(&cfg_, &arrays_);
    listview_.resize(1280, 748);
    screen_.resize(1280, 748);
    // Lay the hidden pages out at the windows' size, as showing them would.
    for (QTabWidget* tabs : {listview_.Tabs(), screen_.Tabs()})
      for (int i = 0; i < tabs->count(); ++i) tabs->widget(i)->resize(1272, 700);
    listview_.PhosphorView()->resize(1272, 700);
    listview_.SortingView()->resize(1272, 700);
    screen_.PhosphorView()->resize(1272, 700);
    screen_.SortingView()->resize(1272, 700);
  }
  void TearDown() override {
    SetAppPath(savedApp_);
    fs::remove_all(dir_);
  }
  std::string MessageLog() {
    std::ifstream in(dir_ / "log" / "message.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  QApplication& app_ = EnsureQtApp();  // before the windows
  fs::path savedApp_, dir_;
  TConfigPara cfg_;
  TPositionArrays arrays_;
  StationMapsWindow listview_;
  SecondScreenWindow screen_;
};

TEST_F(MapsTest, TwoStationUpdateTouchesOnlyItsOwnStation) {
  PositionMaps maps(&listview_, &screen_, &cfg_, &arrays_);
  maps.FillMain();
  maps.FillDeputy();
  ASSERT_EQ(listview_.PhosphorView()->CellCount(), 40);
  ASSERT_EQ(screen_.SortingView()->CellCount(), 40);
  EXPECT_EQ(listview_.PhosphorView()->Layout().spacingX, (1272 - 1272 % 20 - 10) / 20);
  EXPECT_EQ(screen_.PhosphorView()->Layout().spacingX, (1272 - 1272 % 20 - 15) / 20);

  // Main position 3: Tc inside its limits, pass. Deputy position 5: failed measurement, reject.
  arrays_.Main.Tc[2] = 3000;
  arrays_.Main.BinNo[2] = 7;
  maps.UpdateMapCell(1, 3, 2, 7, kSortingPass, "A1");
  arrays_.Deputy.Tc[4] = 5000;  // would be high; verdict 5 wins
  maps.UpdateMapCell(2, 5, 5, 0, kSortingReject, "");
  // Deputy position 6: Tc below its minimum, sorting state 3 leaves the sorting cell.
  arrays_.Deputy.Tc[5] = 2000;
  maps.UpdateDeputyMapCell(6, 1, 0, 3, "");

  EXPECT_EQ(arrays_.Main.PhosphorState[2], kPhosphorGood);
  EXPECT_EQ(arrays_.Main.SortingState[2], kSortingPass);
  EXPECT_EQ(listview_.PhosphorView()->CellPicture(2), 2);
  EXPECT_EQ(listview_.SortingView()->CellPicture(2), 2);
  EXPECT_EQ(listview_.PhosphorView()->CellPicture(4), 0) << "deputy result must not reach the main map";
  EXPECT_EQ(screen_.PhosphorView()->CellPicture(4), 4);
  EXPECT_EQ(screen_.SortingView()->CellPicture(4), 1);
  EXPECT_EQ(screen_.PhosphorView()->CellPicture(5), 1);
  EXPECT_EQ(screen_.SortingView()->CellPicture(5), 0);
  EXPECT_EQ(screen_.PhosphorView()->CellPicture(2), 0) << "main result must not reach the deputy map";
  EXPECT_EQ(arrays_.Deputy.PhosphorState[2], 0);

  // Positions beyond the arrays (cells 21..40 of the default map, or far off) are dropped quietly.
  maps.UpdateMapCell(1, 35, 2, 1, kSortingPass, "");
  maps.UpdateMapCell(2, 0, 5, 1, kSortingReject, "");
  EXPECT_EQ(listview_.PhosphorView()->CellPicture(34), 0);
  // Drawing all 40 cells over 20 positions reads nothing beyond the arrays (the sanitizer watches).
  (void)listview_.PhosphorView()->grab();
  (void)screen_.SortingView()->grab();
}

TEST_F(MapsTest, ZeroColumnsKeepsTheViewAndLogsOneLine) {
  listview_.Rebuild();
  ASSERT_EQ(listview_.PhosphorView()->CellCount(), 40);
  cfg_.testnum = 0;
  EXPECT_FALSE(listview_.PhosphorView()->Fill(cfg_.testrow, cfg_.testnum));
  EXPECT_EQ(listview_.PhosphorView()->CellCount(), 40);
  const std::string log = MessageLog();
  EXPECT_NE(log.find("map view"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);

  // Other row and column counts lay out cells in reading order.
  cfg_.testrow = 3, cfg_.testnum = 7;
  listview_.Rebuild();
  EXPECT_EQ(listview_.SortingView()->CellCount(), 21);
  const auto* v = listview_.SortingView();
  EXPECT_EQ(v->CellRect(8).topLeft(), QPoint(v->Layout().spacingX, 160));
}

TEST_F(MapsTest, ShowingRefreshesAndStopResetCallsTheStopRequest) {
  for (int i = 0; i < 20; ++i) {
    arrays_.Main.Retest[i] = 1, arrays_.Main.Tc[i] = 3000, arrays_.Main.PhosphorState[i] = 2;
    arrays_.Deputy.Retest[i] = 1, arrays_.Deputy.Tc[i] = 3000, arrays_.Deputy.PhosphorState[i] = 2;
  }
  listview_.show();
  EXPECT_EQ(arrays_.Main.Retest[0], 0) << "the map window's refresh clears the retest flags";
  EXPECT_EQ(arrays_.Main.Tc[19], 0);
  EXPECT_EQ(listview_.PhosphorView()->CellPicture(0), 0);
  EXPECT_EQ(arrays_.Deputy.Retest[0], 1);

  int stops = 0;
  listview_.SetStopRequest([&] { ++stops; });
  arrays_.Main.Leakage[3] = 4.5;
  listview_.StopReset();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(arrays_.Main.Retest[3], 1);
  EXPECT_EQ(arrays_.Main.Leakage[3], 0);
  EXPECT_EQ(arrays_.Deputy.Tc[0], 3000);
  listview_.hide();

  cfg_.Station = 2;
  screen_.show();
  EXPECT_EQ(screen_.Tabs()->currentIndex(), 1) << "phosphor tab in front";
  EXPECT_EQ(arrays_.Deputy.Retest[0], 0);
  EXPECT_EQ(arrays_.Deputy.PhosphorState[0], 0);
  EXPECT_EQ(screen_.PhosphorView()->CellCount(), 40);
  screen_.hide();
}

TEST_F(MapsTest, SecondScreenFlowListAndDeletion) {
  FlowListView* list = screen_.lstdata();
  EXPECT_EQ(list->objectName(), "lstdata");
  ASSERT_EQ(list->Model().columnCount(), 21);
  EXPECT_EQ(list->headerText(0), "  NO");
  EXPECT_EQ(list->headerText(19), "BIN Name");
  EXPECT_EQ(list->columnWidth(2), 0);
  for (const char* caption : {"1_1", "1_2", "1_3"})  // as the result handler adds a row: newest on top
    list->Model().InsertTop(QString::fromLatin1(caption), {QStringLiteral("3000")});
  EXPECT_EQ(list->text(0, 0), "1_3") << "newest on top";

  cfg_.RunNumber = 5;
  int asked = 0;
  bool answer = false;
  screen_.SetConfirm([&](const QString&, const QString& text) {
    ++asked;
    EXPECT_FALSE(text.isEmpty());
    return answer;
  });
  screen_.DeleteAll();
  EXPECT_EQ(list->rowCount(), 3) << "No keeps the rows";
  EXPECT_EQ(cfg_.RunNumber, 5);
  answer = true;
  list->selectRow(1);
  screen_.DeleteSelected();
  ASSERT_EQ(list->rowCount(), 2);
  EXPECT_EQ(list->text(1, 0), "1_1");
  screen_.DeleteAll();
  EXPECT_EQ(list->rowCount(), 0);
  EXPECT_EQ(cfg_.RunNumber, 0);
  EXPECT_EQ(asked, 3);
}

bool Near(QColor a, QColor b, int tol = 40) {
  return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
         std::abs(a.blue() - b.blue()) <= tol;
}

// Counts the pixels of a band that are close to a colour.
int CountColour(const QImage& img, const QRect& band, QColor c) {
  int n = 0;
  const QRect r = band.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (Near(img.pixelColor(x, y), c, 60)) ++n;
  return n;
}

TEST_F(MapsTest, OffscreenRenderShowsPicturesAndColouredTexts) {
  cfg_.MainTested[0] = 1, cfg_.MainTested[1] = 1;
  arrays_.Main.Tc[0] = 3500;  // above the maximum: high picture, blue text
  arrays_.Main.Tc[1] = 3000;  // good: green picture, green text
  PositionMaps maps(&listview_, nullptr, &cfg_, &arrays_);
  maps.UpdateMainMapCell(1, 1, 0, kSortingReject, "");
  maps.UpdateMainMapCell(2, 2, 0, kSortingPass, "");
  maps.UpdateMainMapCell(3, 5, 0, kSortingReject, "");
  PositionMapView* view = listview_.PhosphorView();
  view->resize(1272, 700);
  const QImage img = view->grab().toImage();

  auto lensCentre = [&](int i) {
    const QRect c = view->CellRect(i);
    return img.pixelColor(c.left() + (c.width() - 64) / 2 + 32, c.top() + 2 + 30);
  };
  EXPECT_EQ(lensCentre(0), QColor(0, 0, 255));
  EXPECT_EQ(lensCentre(1), QColor(0, 128, 0));
  EXPECT_EQ(lensCentre(2), QColor(60, 60, 60)) << "failed picture";
  EXPECT_EQ(lensCentre(3), QColor(235, 235, 235)) << "untested picture";
  EXPECT_EQ(lensCentre(25), QColor(235, 235, 235)) << "cell beyond the positions";

  // The Tc line sits 10 + 45 + 18 px below the cell's top.
  auto tcBand = [&](int i) {
    const QRect c = view->CellRect(i);
    return QRect(c.left(), c.top() + 10 + 63, c.width(), 14);
  };
  EXPECT_GT(CountColour(img, tcBand(0), QColor(0, 0, 255)), 3);
  EXPECT_EQ(CountColour(img, tcBand(0), QColor(0, 128, 0)), 0);
  EXPECT_GT(CountColour(img, tcBand(1), QColor(0, 128, 0)), 3);
  EXPECT_EQ(CountColour(img, tcBand(3), QColor(0, 0, 255)), 0) << "untested cell texts are black";

  // The sorting map: reject with the low picture, pass with the good one.
  const QImage sorting = listview_.SortingView()->grab().toImage();
  const QRect c0 = listview_.SortingView()->CellRect(0), c1 = listview_.SortingView()->CellRect(1);
  EXPECT_EQ(sorting.pixelColor(c0.left() + (c0.width() - 64) / 2 + 32, c0.top() + 32), QColor(255, 0, 0));
  EXPECT_EQ(sorting.pixelColor(c1.left() + (c1.width() - 64) / 2 + 32, c1.top() + 32), QColor(0, 128, 0));
}

TEST_F(MapsTest, WithEveryReadOutOnTheEfficacyLineIsStillDrawn) {
  cfg_.ifshowtc = cfg_.ifshowciex = cfg_.ifshowciey = cfg_.ifshowlm = cfg_.ifshowra = 1;
  cfg_.ifshowr9 = cfg_.ifshowggl = 1;
  cfg_.ifsewen = 2;
  cfg_.ifggl = 1, cfg_.gglmin = 0, cfg_.gglmax = 1000;  // only the efficacy is judged: only its line is green
  cfg_.MainTested[0] = 1;
  arrays_.Main.Efficacy[0] = 100;
  PositionMaps maps(&listview_, nullptr, &cfg_, &arrays_);
  maps.UpdateMainMapCell(1, 1, 0, kSortingPass, "");
  PositionMapView* view = listview_.PhosphorView();
  view->resize(1272, 700);
  const QImage img = view->grab().toImage();
  const QRect c = view->CellRect(0);
  // Below the picture: the lower item lines, the efficacy last.
  const QRect lower(c.left(), c.top() + 120, c.width(), view->CellRect(20).top() - c.top() - 120);
  EXPECT_GT(CountColour(img, lower, QColor(0, 128, 0)), 3);
  // With five read-outs the lines keep their 18-pixel step: the Tc line where it always was.
  cfg_.ifshowr9 = cfg_.ifshowggl = 2;
  cfg_.ifsewen = 1, cfg_.sewen = 2700, cfg_.sewen2 = 3300;
  arrays_.Main.Tc[0] = 3000;
  maps.UpdateMainMapCell(1, 1, 0, kSortingPass, "");
  const QImage five = view->grab().toImage();
  EXPECT_GT(CountColour(five, QRect(c.left(), c.top() + 10 + 63, c.width(), 14), QColor(0, 128, 0)), 3);
  // The picture's legs (grey lines at 24 and 40 px of the picture, down to 106 px below the cell's top) do not
  // show in the gaps between the item lines: no run of leg pixels in those columns below the first item line.
  const int pictureLeft = c.left() + (c.width() - 64) / 2;
  int legRuns = 0;
  for (int legX : {pictureLeft + 24, pictureLeft + 40})
    for (int y = c.top() + 10 + 63 + 1; y < c.top() + 105; ++y)
      if (five.pixelColor(legX, y - 1) == QColor(120, 120, 120) && five.pixelColor(legX, y) == QColor(120, 120, 120) &&
          five.pixelColor(legX, y + 1) == QColor(120, 120, 120))
        ++legRuns;
  EXPECT_EQ(legRuns, 0);
}

}  // namespace
}  // namespace kqb::ui
