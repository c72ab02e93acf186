// The main window's views offscreen: the coordinate read-outs of the pictures, the bin outlines a click toggles,
// the rubber-band zoom of the zoom view, the spectrum chart's cursor read-out, the clock, and the language switch
// over every caption it sets. No boards are attached (empty port folder).
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QToolBar>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/binning/bin_model.h"
#include "app/engine/config.h"
#include "app/engine/language.h"
#include "app/engine/measurement_job.h"
#include "app/ui/charts/cie_diagram.h"
#include "app/ui/charts/spectrum_chart.h"
#include "app/ui/main/flow_list_model.h"
#include "app/ui/main/main_window.h"
#include "app/ui/main/position_maps.h"
#include "app/ui/main/qt_job_host.h"
#include "app/ui/main/window_set.h"
#include "app/ui/settings/lighting_order_dialog.h"
#include "app/ui/settings/measurement_settings_dialog.h"
#include "app/ui/settings/product_type_name_dialog.h"
#include "app/ui/tests/qt_app.h"
#include "platform/ini.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace kqb::ui {
namespace {

bool IsBlack(QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; }
bool IsFuchsia(QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() > 200; }

class MainWindowViews : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    savedApp_ = AppPath();
    dir_ = fs::temp_directory_path() / ("kqb_views_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "com");
    SetAppPath(dir_);
    setenv("KQB_COMDIR", (dir_ / "com").c_str(), 1);
    {
      std::ofstream ini(dir_ / "KQB7100.ini", std::ios::binary);
      ini << "[ComPort]\r\nPort2=1\r\n[Other]\r\nLanguage=Chinese\r\n[Dian]\r\ntempdb=1\r\n"
             "[SortXY]\r\nH1=0.35,0.35,0.45,0.35,0.45,0.45,0.35,0.45,0.32,0.42,0.32,0.38,\r\n";
    }
    ConfigPara = TConfigPara{};
    PositionArrays = TPositionArrays{};
    LoadConfig(ConfigPara);
    CoordRange = TCoordRange{0, 1, 0, 1, 0, 0, 1.0f / 320, 1.0f / 320};
    bins_.LoadBinsFromIni(dir_ / "KQB7100.ini", BinOptions{1});
    TestBusy.store(0);

    window_ = std::make_unique<MainWindow>();
    host_ = std::make_unique<QtJobHost>(window_.get(), nullptr);
    MainWindow::Prompts p;
    p.warn = [](const QString&, const QString&) {};
    p.error = [this](const QString& t) { errors_.push_back(t); };
    p.runDialog = [](QDialog&) { return 0; };
    window_->SetPrompts(p);
    window_->SetQuit([] {});
    forms_.testConditions = new TestConditionsDialog();
    forms_.fluxCalibration = new FluxCalibrationDialog();
    forms_.positionFlux = new PositionFluxDialog();
    forms_.testSettings = new TestSettingsDialog();
    forms_.lightingOrder = new LightingOrderDialog();
    forms_.testTypeName = new TestTypeNameDialog();
    MainWiring w;
    w.bins = &bins_;
    w.host = host_.get();
    w.forms = &forms_;
    window_->Attach(w);
    window_->resize(1115, 731);
    window_->show();
    ASSERT_TRUE(WaitUntil([] { return !JobRunning(); }, 20000));
  }
  void TearDown() override {
    if (window_ && window_->isVisible()) window_->close();
    window_.reset();
    host_.reset();
    SetAppPath(savedApp_);
    ConfigPara = TConfigPara{};
    PositionArrays = TPositionArrays{};
    LanguageSet = TLanguageSet{};
    TestBusy.store(0);
    unsetenv("KQB_COMDIR");
    std::error_code ec;
    if (!HasFailure()) fs::remove_all(dir_, ec);
  }
  template <class W>
  W* Get(const char* name) {
    W* w = window_->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  fs::path savedApp_, dir_;
  BinModel bins_;
  AppForms forms_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<QtJobHost> host_;
  std::vector<QString> errors_;
};

TEST_F(MainWindowViews, PictureReadoutsFollowTheirMappings) {
  const struct {
    int px, py;
    const char* cie;
    const char* sdcm;
  } cases[] = {
      {24, 352, "0.0000,0.0000", "0.3176,0.2412"},
      {317, 62, "0.8000,0.8000", "0.5331,0.4544"},
      {0, 272, "-0.0655,0.2207", "0.3000,0.3000"},
      {272, 0, "0.6771,0.9710", "0.5000,0.5000"},
  };
  for (const auto& c : cases) {
    window_->Image1MouseMove(c.px, c.py);
    EXPECT_EQ(window_->CieReadout()->text(), QString::fromLatin1(c.cie)) << c.px << "," << c.py;
    window_->Image28MouseMove(c.px, c.py);
    EXPECT_EQ(window_->SdcmReadout()->text(), QString::fromLatin1(c.sdcm)) << c.px << "," << c.py;
  }
  // The zoom view's read-out for the window 0.3 .. 0.5.
  CoordRange = TCoordRange{0.3f, 0.5f, 0.3f, 0.5f, 0, 0, 0, 0};
  window_->Diagram()->DrawZoomDiagram(CoordRange);
  window_->Image25MouseMove(165, 190);
  EXPECT_EQ(window_->ZoomReadout()->text(), QStringLiteral("X:0.4000 Y:0.4000"));
  // A real mouse move over the picture reaches the read-out.
  QTest::mouseMove(window_->Diagram()->Picture(), QPoint(317, 62));
  EXPECT_TRUE(WaitUntil([&] { return window_->CieReadout()->text() == QStringLiteral("0.8000,0.8000"); }, 2000));
}

TEST_F(MainWindowViews, TwoClicksDrawAndRemoveTheBinOutlines) {
  ImageView* picture = window_->Diagram()->Picture();
  ASSERT_TRUE(window_->Diagram()->ReloadPicture(dir_));
  const QImage stored = picture->Image();
  // The bottom edge of the bin (0.35 .. 0.45 at y 0.35) on the picture.
  const PixelPoint a = MapCiePicture(0.35, 0.35), b = MapCiePicture(0.45, 0.35);
  const QPoint mid((a.x + b.x) / 2, a.y);
  ASSERT_FALSE(IsBlack(stored.pixelColor(mid)));
  EXPECT_FALSE(window_->OutlinesShown());
  QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(100, 100));
  EXPECT_TRUE(window_->OutlinesShown());
  EXPECT_TRUE(IsBlack(picture->Image().pixelColor(mid)));
  window_->Image1Click();
  EXPECT_FALSE(window_->OutlinesShown());
  EXPECT_EQ(picture->Image().pixelColor(mid), stored.pixelColor(mid));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(MainWindowViews, RubberBandZoomsRightClickResets) {
  CieDiagram* cie = window_->Diagram();
  cie->DrawZoomDiagram(CoordRange);
  // A left drag from (0.25, 0.25) to (0.75, 0.75) in the window 0 .. 1.
  window_->Image25MouseDown(Qt::LeftButton, 85, 270);
  EXPECT_TRUE(window_->BandDragging());
  window_->Image25MouseMove(200, 150);
  window_->Image25MouseUp(Qt::LeftButton, 245, 110);
  EXPECT_FALSE(window_->BandDragging());
  EXPECT_FLOAT_EQ(CoordRange.xmin, 0.25f);
  EXPECT_FLOAT_EQ(CoordRange.xmax, 0.75f);
  EXPECT_FLOAT_EQ(CoordRange.ymin, 0.25f);
  EXPECT_FLOAT_EQ(CoordRange.ymax, 0.75f);
  EXPECT_FLOAT_EQ(CoordRange.ZoomStepX, 0.5f / 320);

  // A drag backwards orders the corners; one of zero width keeps x and still redraws with the list's points.
  CoordRange = TCoordRange{0, 1, 0, 1, 0, 0, 1.0f / 320, 1.0f / 320};
  cie->DrawZoomDiagram(CoordRange);
  FlowListModel& flow = window_->FlowListWidget()->Model();
  flow.InsertTop(QString(), {"", "", "", "", "", "0.5000", "0.4000"});
  flow.InsertTop(QString(), {"", "", "", "", "", "abc"});
  window_->Image25MouseDown(Qt::LeftButton, 85, 110);
  window_->Image25MouseUp(Qt::LeftButton, 85, 270);
  EXPECT_FLOAT_EQ(CoordRange.xmin, 0.0f);
  EXPECT_FLOAT_EQ(CoordRange.xmax, 1.0f);
  EXPECT_FLOAT_EQ(CoordRange.ymin, 0.25f);
  EXPECT_FLOAT_EQ(CoordRange.ymax, 0.75f);
  const PixelPoint cross = MapZoomView(CoordRange, 0.5, 0.4);
  EXPECT_TRUE(IsFuchsia(cie->Zoom()->Image().pixelColor(cross.x, cross.y)));

  // Other buttons: the press does nothing, the release gives the whole window.
  window_->Image25MouseDown(Qt::RightButton, 85, 110);
  EXPECT_FALSE(window_->BandDragging());
  window_->Image25MouseUp(Qt::RightButton, 200, 200);
  EXPECT_FLOAT_EQ(CoordRange.ymin, 0.0f);
  EXPECT_FLOAT_EQ(CoordRange.ymax, 1.0f);
  EXPECT_TRUE(IsFuchsia(
      cie->Zoom()->Image().pixelColor(MapZoomView(CoordRange, 0.5, 0.4).x, MapZoomView(CoordRange, 0.5, 0.4).y)));
}

TEST_F(MainWindowViews, ChartCursorReadout) {
  SpectrumChart* chart = window_->Chart();
  chart->Clear();
  chart->SetXRange(380, 780);
  chart->SetYRange(0, 110);
  std::vector<double> xs, ys;
  QStringList labels;
  for (int nm = 380; nm <= 780; ++nm) {
    xs.push_back(nm);
    ys.push_back(nm < 580 ? 50.4 : 49.5);
    labels.push_back(QString());
  }
  chart->AddPoints(xs, ys, labels);
  // Two points rounding to one whole wavelength are both read out, each with its label.
  EXPECT_EQ(chart->ReadoutAt(500.3), QStringLiteral(" 50%"));
  chart->AddPoints({600.4}, {12.5}, {QStringLiteral("600.4nm")});
  // The y values formatted " 0", halves away from zero as every number the station shows: 49.5 -> 50, 12.5 -> 13.
  EXPECT_EQ(chart->ReadoutAt(599.6), QStringLiteral(" 50%600.4nm 13%"));

  WaitUntil([] { return false; }, 50);
  const QRectF plot = chart->PlotRect();
  ASSERT_GT(plot.width(), 50);
  const QPoint at = plot.center().toPoint();
  QLabel* label = window_->ChartReadout();
  window_->Chart1MouseMove(at);
  EXPECT_TRUE(label->isVisible());
  EXPECT_EQ(label->text(), chart->ReadoutAt(chart->XAt(at)));
  EXPECT_TRUE(label->text().endsWith(QStringLiteral("%")));
  EXPECT_EQ(label->geometry().right() + 1, at.x());
  EXPECT_EQ(label->geometry().bottom() + 1, static_cast<int>(plot.bottom()));
  EXPECT_TRUE(window_->ChartCursor()->isVisible());
  EXPECT_EQ(window_->ChartCursor()->x(), at.x());

  // Outside the plotting rectangle nothing moves; a press toggles the read-out off, the label stays.
  window_->Chart1MouseMove(QPoint(1, 1));
  EXPECT_EQ(label->geometry().right() + 1, at.x());
  window_->Chart1MouseDown();
  EXPECT_FALSE(window_->ChartReadoutOn());
  const QString before = label->text();
  window_->Chart1MouseMove(QPoint(static_cast<int>(plot.left()) + 5, at.y()));
  EXPECT_EQ(label->text(), before);
  EXPECT_EQ(label->geometry().right() + 1, at.x());
  window_->Chart1MouseDown();
  EXPECT_TRUE(window_->ChartReadoutOn());

  // A new curve while the mouse stands still: the read-out shows the new curve's value at the cursor at once.
  window_->Chart1MouseMove(at);
  const int cursorNm = static_cast<int>(std::lround(chart->XAt(at)));
  SpectrumPlot next;
  next.yMax = 110;
  for (int nm = 380; nm <= 780; ++nm) {
    next.wavelengths.push_back(nm);
    next.percents.push_back(nm == cursorNm ? 85.0 : 1.0);
  }
  chart->ShowPlot(next);
  EXPECT_EQ(label->text(), QStringLiteral(" 85%"));
}

// The legend beside the buttons shows the pictures the maps draw, the bottom panel opens the flow list's pop-up,
// and the about command (on no bar) makes a new box each time.
TEST_F(MainWindowViews, LegendPicturesBottomPanelPopupAndAbout) {
  const int states[] = {kPhosphorGood, kPhosphorLow, kPhosphorHigh, kPhosphorFailed};
  for (int i = 0; i < 4; ++i) {
    auto* picture = Get<QLabel>(QStringLiteral("LegendPicture%1").arg(i + 1).toLatin1().constData());
    ASSERT_NE(picture, nullptr);
    const QImage shown = picture->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage expected = MapPicture(states[i])
                                .scaledToHeight(15, Qt::SmoothTransformation)
                                .toImage()
                                .convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, expected) << "legend entry " << i + 1;
  }
  EXPECT_EQ(Get<QLabel>("LegendText4")->text(), QStringLiteral("测试失败"));

  auto* panel = Get<QWidget>("RzPanel1");
  auto* popup = Get<QMenu>("PopupMenu1");
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), panel->mapToGlobal(QPoint(5, 5)));
  QCoreApplication::sendEvent(panel, &event);
  EXPECT_TRUE(popup->isVisible());
  std::vector<QString> entries;
  for (QAction* a : popup->actions()) entries.push_back(a->text());
  popup->hide();
  EXPECT_EQ(entries,
            (std::vector<QString>{QStringLiteral("补粉设置"), QStringLiteral("分选设置"), QStringLiteral("打靶设置"),
                                  QStringLiteral("标识"), QStringLiteral("导出报告"), QStringLiteral("删除全部"),
                                  QStringLiteral("删除选中"), QStringLiteral("复位/停止")}));

  std::vector<QDialog*> shown;
  MainWindow::Prompts p;
  p.runDialog = [&](QDialog& d) {
    shown.push_back(&d);
    EXPECT_EQ(d.objectName(), QStringLiteral("frmabout"));
    EXPECT_EQ(d.windowTitle(), QStringLiteral("关于"));
    return 0;
  };
  window_->SetPrompts(p);
  QAction* about = window_->Command(QStringLiteral("actabout"));
  ASSERT_NE(about, nullptr);
  about->trigger();
  about->trigger();
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_TRUE(window_->findChildren<AboutBox*>().isEmpty());  // each box is gone once it closed
}

TEST_F(MainWindowViews, ClockShowsTheTime) {
  window_->ClockTick();
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^   \\d\\d:\\d\\d:\\d\\d$")).match(window_->ClockLabel()->text()).hasMatch())
      << window_->ClockLabel()->text().toStdString();
}

TEST_F(MainWindowViews, LanguageSwitchSetsEveryCaptionAndBack) {
  struct Place {
    const char* name;
    int chinese, english;
  };
  const Place places[] = {{"cb2", 104, 124},   {"Label103", 203, 188}, {"Label104", 203, 218}, {"Edit27", 306, 361},
                          {"Edit2", 306, 361}, {"Label105", 389, 439}, {"Label106", 389, 439}};
  auto captions = [&] {
    std::vector<QString> out;
    for (QLabel* l : window_->findChildren<QLabel*>()) out.push_back(l->objectName() + "=" + l->text());
    for (QPushButton* b : window_->findChildren<QPushButton*>()) out.push_back(b->objectName() + "=" + b->text());
    for (QAction* a : window_->findChildren<QAction*>()) out.push_back(a->objectName() + "=" + a->text());
    for (const QString& caption : window_->FlowListWidget()->Model().Captions()) out.push_back(caption);
    return out;
  };
  // Every caption, title and list entry of a dialog, by object and in order.
  auto dialogTexts = [](QWidget* d) {
    std::vector<QString> out{d->windowTitle()};
    for (QWidget* w : d->findChildren<QWidget*>()) {
      if (auto* l = qobject_cast<QLabel*>(w)) out.push_back(l->text());
      if (auto* b = qobject_cast<QAbstractButton*>(w)) out.push_back(b->text());
      if (auto* g = qobject_cast<QGroupBox*>(w)) out.push_back(g->title());
      if (auto* c = qobject_cast<QComboBox*>(w)) {
        for (int i = 0; i < c->count(); ++i) out.push_back(c->itemText(i));
      }
    }
    return out;
  };
  auto allDialogs = [&] {
    std::vector<QString> out;
    for (QWidget* d : std::initializer_list<QWidget*>{forms_.testSettings, forms_.lightingOrder, forms_.testTypeName}) {
      const std::vector<QString> t = dialogTexts(d);
      out.insert(out.end(), t.begin(), t.end());
    }
    return out;
  };
  ConfigPara.Port2 = 9;
  // The port search found no boards here and said so in panel 1; a switch of language puts the run mode there
  // (empty before the first run), so the panel starts as a switch leaves it.
  window_->StatusPanel(1)->clear();
  const std::vector<QString> chinese = captions();
  const std::vector<QString> chineseDialogs = allDialogs();
  auto contains = [](const std::vector<QString>& texts, const char* text) {
    return std::find(texts.begin(), texts.end(), QString::fromUtf8(text)) != texts.end();
  };
  for (const char* t : {"判别模式一", "最大最小模式", "色温(最小值~最大值)", "单", "双", "判别参数选择", "点亮排序",
                        "测试工位：", "保存测试类型", "测试类型："}) {
    EXPECT_TRUE(contains(chineseDialogs, t)) << t;
  }
  for (const Place& p : places) EXPECT_EQ(Get<QWidget>(p.name)->x(), p.chinese) << p.name;
  auto* bar = window_->findChild<QToolBar*>(QStringLiteral("dxBarManager1Bar1"));
  EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);

  window_->Command(QStringLiteral("dxBarButton47"))->trigger();
  EXPECT_EQ(ConfigPara.Language, "English");
  EXPECT_EQ(IniFile(dir_ / "KQB7100.ini").ReadString("Other", "Language", "-"), "English");
  EXPECT_EQ(Get<QPushButton>("Button2")->text(), QStringLiteral("Spectrum test"));
  EXPECT_EQ(Get<QPushButton>("Button11")->text(), QStringLiteral("Test condition set"));
  EXPECT_EQ(window_->FlowListWidget()->headerText(9), QStringLiteral("Flux(lm)"));
  EXPECT_EQ(window_->FlowListWidget()->headerText(3), QStringLiteral("Wd(nm)"));
  EXPECT_EQ(window_->FlowListWidget()->columnWidth(2), 0);
  EXPECT_EQ(window_->SpectrometerList()->itemText(8), QStringLiteral("OCEAN"));
  EXPECT_EQ(window_->SpectrometerList()->currentIndex(), 8);
  EXPECT_EQ(window_->Command(QStringLiteral("dxBarButton46"))->text(), QStringLiteral("Chinese"));
  EXPECT_EQ(window_->Command(QStringLiteral("N13"))->text(), QStringLiteral("Output the report"));
  EXPECT_EQ(Get<QLabel>("Label107")->text(), QStringLiteral("Memo"));
  EXPECT_EQ(Get<QLabel>("Label124")->text(), QStringLiteral("SDCM Standard"));
  EXPECT_EQ(Get<QLabel>("Label101")->text(), QStringLiteral("main port："));
  EXPECT_EQ(window_->StatusPanel(2)->text(), QStringLiteral("KORVANE"));
  // The curve title's unit stands at the vertical axis, its words above the chart.
  EXPECT_EQ(window_->Chart()->chart()->title(), QStringLiteral("spectrum energy relative distribution curve"));
  EXPECT_EQ(window_->Chart()->YTitle(), QStringLiteral("(%)"));
  EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
  EXPECT_EQ(window_->Command(QStringLiteral("actexport"))->toolTip(), QStringLiteral("Save main sorting table"));
  for (const Place& p : places) EXPECT_EQ(Get<QWidget>(p.name)->x(), p.english) << p.name;
  EXPECT_EQ(forms_.testConditions->windowTitle(), QStringLiteral("Test condition set"));
  EXPECT_EQ(forms_.fluxCalibration->windowTitle(), QString::fromStdString(LanguageSet.TextLumenCalibration));
  auto* stations = forms_.positionFlux->findChild<QComboBox*>(QStringLiteral("ComboBox1"));
  EXPECT_EQ(stations->itemText(1), QStringLiteral("deputy"));
  // The test-settings, lighting-order and test-type dialogs speak English too, nothing left in Chinese where the
  // language table or the language rule gives a text.
  const std::vector<QString> englishDialogs = allDialogs();
  for (const char* t : {"mode 1",
                        "Min-max mode",
                        "CCT(min~max)",
                        "Efficiency(standard~deviation)",
                        "OFFSET",
                        "Flux(lm)：",
                        "auto-adjust integration time",
                        "UV",
                        "permutation",
                        "line",
                        "list",
                        "single",
                        "double",
                        "judged items",
                        "shown items",
                        "Confirm",
                        "Cancel",
                        "Input",
                        "lightening order",
                        "test station：",
                        "lighten",
                        "Output",
                        "Save Test Type",
                        "test type：",
                        "Save"}) {
    EXPECT_TRUE(contains(englishDialogs, t)) << t;
  }
  for (const char* t :
       {"判别模式一", "最大最小模式", "单", "双", "判别参数选择", "点亮排序", "保存测试类型", "确定(&O)"}) {
    EXPECT_FALSE(contains(englishDialogs, t)) << t;
  }
  EXPECT_EQ(forms_.testSettings->CableList()->count(), 2);
  // The calibration dialogs read the main window's integration-time box through their links.
  window_->IntegrationTimeBox()->setText(QStringLiteral("80"));
  EXPECT_EQ(forms_.fluxCalibration->Links().integrationTimeBox(), QStringLiteral("80"));

  window_->Command(QStringLiteral("dxBarButton46"))->trigger();
  EXPECT_EQ(ConfigPara.Language, "Chinese");
  EXPECT_EQ(IniFile(dir_ / "KQB7100.ini").ReadString("Other", "Language", "-"), "Chinese");
  EXPECT_EQ(captions(), chinese);
  for (const Place& p : places) EXPECT_EQ(Get<QWidget>(p.name)->x(), p.chinese) << p.name;
  EXPECT_EQ(bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
  EXPECT_EQ(forms_.testConditions->windowTitle(), QStringLiteral("测试条件设置"));
  EXPECT_EQ(stations->itemText(1), QStringLiteral("副"));
  EXPECT_EQ(allDialogs(), chineseDialogs);
}

}  // namespace
}  // namespace kqb::ui

namespace kqb::ui {
namespace {

// English captions keep the program's font: they break onto a second line, and where that is not enough their
// column and the window widen (still on a 1366 pixel screen); back in Chinese the window has its width again.
TEST_F(MainWindowViews, TheLanguageSwitchKeepsTheFontAndEveryCaptionFits) {
  window_->show();
  QCoreApplication::processEvents();
  const int width = window_->width();
  const QFont font = window_->font();
  auto captionsFit = [&] {
    for (QWidget* w : window_->findChild<QWidget*>(QStringLiteral("RzPanel1"))->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      EXPECT_EQ(w->font().pointSizeF(), font.pointSizeF()) << w->objectName().toStdString();
      if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        EXPECT_LE(b->sizeHint().width(), b->width() + 1)
            << b->objectName().toStdString() << " " << b->text().toStdString();
      }
      if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty() && l->wordWrap()) {
        EXPECT_LE(l->heightForWidth(l->width()), l->height() + 1) << l->text().toStdString();
      }
    }
  };
  window_->Command(QStringLiteral("dxBarButton47"))->trigger();  // English
  QCoreApplication::processEvents();
  EXPECT_GE(window_->width(), width);
  EXPECT_LE(window_->width(), 1366 - 16);
  EXPECT_EQ(window_->findChild<QPushButton*>(QStringLiteral("Button4"))->text(),
            QString::fromStdString(LanguageSet.TextPhosphorSupplementTest) + "(F3)");  // the table's text, as it is
  captionsFit();
  window_->Command(QStringLiteral("dxBarButton46"))->trigger();  // back to Chinese
  QCoreApplication::processEvents();
  EXPECT_EQ(window_->width(), width);
  captionsFit();
}

// A language that cannot be stored still switches the windows, and the operator is told the next start will not
// keep it.
TEST_F(MainWindowViews, ALanguageThatCannotBeSavedIsReported) {
  std::vector<QString> warned;
  MainWindow::Prompts p;
  p.warn = [&](const QString&, const QString& t) { warned.push_back(t); };
  window_->SetPrompts(p);
  const std::filesystem::path ini = dir_ / "KQB7100.ini";
  std::filesystem::remove(ini);
  std::filesystem::create_directory(ini);  // no file can take its place
  window_->Command(QStringLiteral("dxBarButton47"))->trigger();
  EXPECT_EQ(ConfigPara.Language, "English");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_TRUE(warned[0].contains(QStringLiteral("could not be saved"))) << warned[0].toStdString();
  std::filesystem::remove(ini);
  window_->Command(QStringLiteral("dxBarButton46"))->trigger();
  EXPECT_EQ(warned.size(), 1u) << "stored: nothing to report";
}

}  // namespace
}  // namespace kqb::ui
