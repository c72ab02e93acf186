// The main window: its widgets, captions and language; creation and destruction.
#include "app/ui/main/main_window.h"

#include "app/ui/common/wrapping_button.h"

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

#include "app/engine/log.h"
#include "app/engine/power_supply.h"
#include "app/engine/sdcm.h"
#include "app/ui/charts/cie_diagram.h"
#include "app/ui/charts/sdcm_view.h"
#include "app/ui/charts/spectrum_chart.h"
#include "app/ui/common/input_dialog.h"
#include "app/ui/common/language_text.h"
#include "app/ui/common/table_captions.h"
#include "app/ui/common/toolkit_language.h"
#include "app/ui/main/demo_aids.h"
#include "app/ui/main/flow_list_columns.h"
#include "app/ui/main/main_window_text.h"
#include "app/ui/main/position_maps.h"
#include "app/ui/main/qt_job_host.h"
#include "app/ui/main/result_handler.h"
#include "app/ui/main/window_set.h"

namespace kqb::ui {

namespace {

// The bottom panel's placed part: rows, box width, and the electrical boxes' left edge.
constexpr int kBottomRow0 = 8, kBottomRow1 = 36;
constexpr int kBottomBoxWidth = 75;
constexpr int kBottomElectricalBoxX = 485;
constexpr int kBottomFixedWidth = 565;
// 1115 x 731 with the frame and title bar of a usual window manager: whole on a 1366 x 768 screen with a task bar.
constexpr int kMainWindowWidth = 1107, kMainWindowHeight = 700;

QStringList ColumnTitles(bool english) { return FlowListColumnTitles(english, QStringLiteral("BIN name")); }

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Creation

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      alive_(std::make_shared<std::atomic<bool>>(true)),
      demo_(std::make_unique<DemoAids>(*this)),
      currentBoxValue_(std::make_shared<std::atomic<double>>(std::nan(""))) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("KQB7100"));
  resize(kMainWindowWidth, kMainWindowHeight);

  // The language table, the one measurement record, station 1, the current station's lighting arrays.
  ChooseLanguageTexts(LanguageSet, ConfigPara.Language);
  ApplyToolkitLanguage(ConfigPara.Language == "English");
  if (!TestMsg) TestMsg = new TTestMsg();  // the one record lives for the whole process
  ConfigPara.RunSequence = 0;
  ConfigPara.RunNumber = 0;
  ConfigPara.Station = 1;
  TestBusy.store(1);
  ResizePositionArrays(ConfigPara, PositionArrays);

  BuildWidgets();
  BuildCommands();
  label129_->clear();
  qApp->installEventFilter(this);  // key preview: F1 to F3 reach the window whichever control has the focus

  prompts_.warn = [this](const QString& c, const QString& t) { QMessageBox::warning(this, c, t); };
  prompts_.info = [this](const QString& c, const QString& t) { QMessageBox::information(this, c, t); };
  prompts_.confirm = [this](const QString& c, const QString& t) {
    return QMessageBox::question(this, c, t, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  prompts_.askTestType = [](QString& name) {
    return InputValueDialog(QStringLiteral("保存测试类型"), QStringLiteral("测试类型："), name, 64);
  };
  prompts_.runDialog = [](QDialog& d) { return d.exec(); };
  prompts_.error = [this](const QString& t) { QMessageBox::critical(this, QStringLiteral("KQB7100"), t); };
  opener_ = OpenLinkedSpectrometer;
  quit_ = [] { QCoreApplication::quit(); };
}

MainWindow::~MainWindow() {
  alive_->store(false);
  qApp->removeEventFilter(this);
  ports_.tester.SetOnRxChar(nullptr);
  if (!closing_) {
    // Destroyed without being closed: no job may go on using the window's parts. A host of the program block is
    // already shut down by then; the window's own host is shut down here.
    if (ownHost_) ownHost_->BeginShutdown();
    ShutdownJob();
  }
  ports_.tester.Close();
  ports_.relay.Close();
  ports_.testerProbe.Close();
  ports_.relayProbe.Close();
}

void MainWindow::SetPrompts(Prompts p) {
  if (p.warn) prompts_.warn = std::move(p.warn);
  if (p.info) prompts_.info = std::move(p.info);
  if (p.confirm) prompts_.confirm = std::move(p.confirm);
  if (p.askTestType) prompts_.askTestType = std::move(p.askTestType);
  if (p.runDialog) prompts_.runDialog = std::move(p.runDialog);
  if (p.error) prompts_.error = std::move(p.error);
}

void MainWindow::BuildWidgets() {
  // Quick bar with the status label and the clock.
  quickBar_ = addToolBar(QStringLiteral("快捷栏"));
  quickBar_->setObjectName(QStringLiteral("dxBarManager1Bar1"));
  quickBar_->setMovable(false);
  quickBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

  label129_ = new QLabel(this);
  label129_->setObjectName(QStringLiteral("Label129"));
  label129_->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
  label129_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  label4_ = new QLabel(this);
  label4_->setObjectName(QStringLiteral("Label4"));
  label4_->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
  label4_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  // Pages: spectrum analysis, flow list.
  auto* central = new QWidget(this);
  auto* vbox = new QVBoxLayout(central);
  vbox->setContentsMargins(2, 2, 2, 2);
  pages_ = new QTabWidget(central);
  pages_->setObjectName(QStringLiteral("RzPageControl1"));
  vbox->addWidget(pages_, 1);

  auto* analysis = new QWidget(pages_);
  auto* ah = new QHBoxLayout(analysis);
  chart_ = new SpectrumChart(analysis);
  chart_->setObjectName(QStringLiteral("Chart1"));
  label15_ = new QLabel(chart_);
  label15_->setObjectName(QStringLiteral("Label15"));
  label15_->setStyleSheet(QStringLiteral("color: blue;"));
  label15_->hide();
  rzLine1_ = new QFrame(chart_);
  rzLine1_->setObjectName(QStringLiteral("RzLine1"));
  static_cast<QFrame*>(rzLine1_)->setFrameShape(QFrame::VLine);
  rzLine1_->setStyleSheet(QStringLiteral("color: gray;"));
  rzLine1_->hide();
  connect(chart_, &SpectrumChart::mouseMoved, this, [this](QPoint p) { Chart1MouseMove(p); });
  connect(chart_, &SpectrumChart::mousePressed, this, [this](Qt::MouseButton, QPoint) { Chart1MouseDown(); });
  // A new curve under a cursor read-out that is on: the read-out shows the new curve's value where the cursor is.
  connect(chart_, &SpectrumChart::plotChanged, this, [this] {
    if (chartReadout_ && rzLine1_->isVisible())
      Chart1MouseMove(QPoint(rzLine1_->x(), static_cast<int>(chart_->PlotRect().center().y())));
  });
  ah->addWidget(chart_, 1);
  pictureTabs_ = new QTabWidget(analysis);
  pictureTabs_->setObjectName(QStringLiteral("RzPageControl2"));
  sdcm_ = std::make_unique<SdcmView>(SdcmTable, ConfigPara, pictureTabs_);
  sdcm_->View()->setObjectName(QStringLiteral("Image28"));
  auto* sdcmPage = new QWidget(pictureTabs_);
  auto* sv = new QVBoxLayout(sdcmPage);
  sdcmList_ = new QComboBox(sdcmPage);
  sdcmList_->setObjectName(QStringLiteral("ComBo_SDCM_SelectTc"));
  for (const std::string& name : SdcmTable.Names) sdcmList_->addItem(Q(name));
  sdcmTitle_ = new QLabel(QStringLiteral("SDCM标准"), sdcmPage);
  sdcmTitle_->setObjectName(QStringLiteral("Label124"));
  sv->addWidget(sdcmTitle_);
  sv->addWidget(sdcmList_);
  sv->addWidget(sdcm_->View());
  label125_ = new QLabel(sdcmPage);
  label125_->setObjectName(QStringLiteral("Label125"));
  sv->addWidget(label125_);
  sdcm_->View()->setMouseTracking(true);
  connect(sdcm_->View(), &ImageView::mouseMoved, this, [this](QPoint p) { Image28MouseMove(p.x(), p.y()); });
  sv->addWidget(sdcm_->Label());
  sdcm_->Edit()->setParent(sdcmPage);
  sdcm_->Edit()->hide();
  // The CIE picture and the zoom view go in front of the SDCM page once the bin model is known (Attach).
  pictureTabs_->addTab(sdcmPage, QStringLiteral("SDCM"));
  ah->addWidget(pictureTabs_);
  pages_->addTab(analysis, QStringLiteral("光谱分析"));

  lstdata_ = new FlowListView(pages_);
  lstdata_->setObjectName(QStringLiteral("lstdata"));
  StyleFlowList(lstdata_, ColumnTitles(false));
  lstdata_->horizontalHeader()->setMinimumSectionSize(0);
  lstdata_->setColumnWidth(2, 0);
  pages_->addTab(lstdata_, QStringLiteral(" 分选流水表"));

  // Bottom panel: ports, times and electrical boxes placed by the language (PlaceBottomPanel), then the boxes,
  // buttons, legend and energy bar.
  auto* bottom = new QFrame(central);
  bottomPanel_ = bottom;
  bottom->setObjectName(QStringLiteral("RzPanel1"));
  bottom->setFrameShape(QFrame::StyledPanel);
  auto* row = new QHBoxLayout(bottom);
  row->setContentsMargins(2, 2, 2, 2);
  auto* fixed = new QWidget(bottom);
  fixed->setObjectName(QStringLiteral("RzPanel2"));
  fixed->setFixedSize(kBottomFixedWidth, 66);
  row->addWidget(fixed);
  auto label = [&](const char* text, int x, int y, int w) {
    auto* l = new QLabel(QString::fromUtf8(text), fixed);
    l->setGeometry(x, y, w, 22);
    bottomLabels_.push_back(l);
    return l;
  };
  auto edit = [&](const char* name, int x, int y) {
    auto* e = new QLineEdit(fixed);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(x, y, kBottomBoxWidth, 22);
    return e;
  };
  label("主机串口：", 8, kBottomRow0, 95)->setObjectName(QStringLiteral("Label101"));
  cb3_ = new QComboBox(fixed);
  cb3_->setObjectName(QStringLiteral("cb3"));
  for (int i = 1; i <= 8; ++i) cb3_->addItem(QStringLiteral("COM%1").arg(i));
  cb3_->setEnabled(false);
  cb3_->setGeometry(104, kBottomRow0, 80, 22);
  label("光谱串口：", 8, kBottomRow1, 115)->setObjectName(QStringLiteral("Label102"));
  cb2_ = new QComboBox(fixed);
  cb2_->setObjectName(QStringLiteral("cb2"));
  for (int i = 1; i <= 8; ++i) cb2_->addItem(QStringLiteral("COM%1").arg(i));
  cb2_->addItems({QStringLiteral("海洋光谱"), QStringLiteral("SX-A"), QStringLiteral("SX-B"), QStringLiteral("QUARNEL"),
                  QStringLiteral("KQB-T4")});
  cb2_->setEnabled(false);
  cb2_->setGeometry(104, kBottomRow1, 80, 22);
  label("积分时间(ms)：", 203, kBottomRow0, 170)->setObjectName(QStringLiteral("Label103"));
  edit27_ = edit("Edit27", 306, kBottomRow0);
  edit27_->setEnabled(false);
  edit27_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), edit27_));
  label("单颗编号：", 203, kBottomRow1, 140)->setObjectName(QStringLiteral("Label104"));
  edit2_ = edit("Edit2", 306, kBottomRow1);
  edit2_->setText(QStringLiteral("1"));
  edit2_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,]*")), edit2_));
  label("电流(mA)：", 389, kBottomRow0, 90)->setObjectName(QStringLiteral("Label105"));
  currentBox_ = edit("Edit29", kBottomElectricalBoxX, kBottomRow0);
  currentBox_->setEnabled(false);
  currentBox_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), currentBox_));
  label("反向电压(V)：", 389, kBottomRow1, 90)->setObjectName(QStringLiteral("Label106"));
  reverseBox_ = edit("Edit30", kBottomElectricalBoxX, kBottomRow1);
  reverseBox_->setEnabled(false);
  reverseBox_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), reverseBox_));

  auto* rest = new QWidget(bottom);
  auto* grid = new QGridLayout(rest);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(4);
  row->addWidget(rest, 1);
  checkBox1_ = new QCheckBox(QStringLiteral("连续测试"), rest);
  checkBox1_->setObjectName(QStringLiteral("CheckBox1"));
  checkBox1_->setChecked(true);
  grid->addWidget(checkBox1_, 0, 0);
  checkBox2_ = new QCheckBox(QStringLiteral("测试漏电流"), rest);
  checkBox2_->setObjectName(QStringLiteral("CheckBox2"));
  grid->addWidget(checkBox2_, 1, 0);
  auto button = [&](const char* name, const char* text, int r, int c) {
    auto* b = new WrappingPushButton(QString::fromUtf8(text), rest);
    b->setObjectName(QString::fromLatin1(name));
    b->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(b, r, c);
    return b;
  };
  button2_ = button("Button2", "光谱测试", 0, 1);
  button5_ = button("Button5", "分光测试(F2)", 0, 2);
  button4_ = button("Button4", "补粉测试(F3)", 1, 2);
  button1_ = button("Button1", "单颗测试(F1)", 1, 1);
  button11_ = button("Button11", "测试条件设置", 0, 3);
  auto* memo = new QFrame(rest);
  memo->setObjectName(QStringLiteral("GroupBox1"));
  memo->setFrameShape(QFrame::StyledPanel);
  legendGroup_ = memo;
  auto* mg = new QGridLayout(memo);
  mg->setContentsMargins(4, 1, 4, 1);
  mg->setVerticalSpacing(0);
  memoLabel_ = new QLabel(QStringLiteral("备注"), memo);
  memoLabel_->setObjectName(QStringLiteral("Label107"));
  mg->addWidget(memoLabel_, 0, 0, 4, 1);
  // The legend shows the pictures the maps draw for the states: pass (good), value low, value high, failed.
  const std::pair<const char*, int> legend[] = {{"合格", kPhosphorGood},
                                                {"测试值偏小", kPhosphorLow},
                                                {"测试值偏大", kPhosphorHigh},
                                                {"测试失败", kPhosphorFailed}};
  int k = 0;
  for (const auto& [text, state] : legend) {
    auto* picture = new QLabel(memo);
    picture->setObjectName(QStringLiteral("LegendPicture%1").arg(k + 1));
    // One state a line, so that the legend takes one narrow column of the panel.
    picture->setPixmap(MapPicture(state).scaledToHeight(15, Qt::SmoothTransformation));
    mg->addWidget(picture, k, 1);
    auto* l = new QLabel(QString::fromUtf8(text), memo);
    l->setObjectName(QStringLiteral("LegendText%1").arg(k + 1));
    mg->addWidget(l, k, 2);
    legend_.push_back(l);
    legendPictures_.push_back(picture);
    ++k;
  }
  grid->addWidget(memo, 0, 4, 2, 1);
  auto* energy = new QFrame(rest);
  energy->setObjectName(QStringLiteral("GroupBox2"));
  auto* ev = new QVBoxLayout(energy);
  ev->setContentsMargins(2, 0, 2, 0);
  auto* energyLabel = new QLabel(QStringLiteral("光谱能量百分比"), energy);
  ev->addWidget(energyLabel);
  bottomLabels_.push_back(energyLabel);
  // The bottom panel's columns take the widths its Chinese captions give them; a longer English caption breaks
  // onto two lines, and its column widens only when two lines are not enough (never a smaller font).
  const int checkColumn = std::max(checkBox1_->sizeHint().width(), checkBox2_->sizeHint().width());
  fitted_.push_back({checkBox1_, checkColumn, 1});
  fitted_.push_back({checkBox2_, checkColumn, 1});
  for (QWidget* w : std::initializer_list<QWidget*>{button2_, button5_, button4_, button1_, button11_, memoLabel_})
    fitted_.push_back({w, w->sizeHint().width(), 2});
  // The energy caption stands on two lines above its bar.
  fitted_.push_back({energyLabel, energyLabel->fontMetrics().horizontalAdvance(QStringLiteral("光谱能量")) + 2, 2});
  int legendColumn = 0;
  for (QLabel* l : legend_) legendColumn = std::max(legendColumn, l->sizeHint().width());
  for (QLabel* l : legend_) fitted_.push_back({l, legendColumn, 1});  // one state a line
  energyBar_ = new QProgressBar(energy);
  energyBar_->setObjectName(QStringLiteral("RzProgressBar1"));
  energyBar_->setRange(0, 100);
  energyBar_->setValue(0);
  energyBar_->setMinimumWidth(40);  // as wide as its two-line caption
  ev->addWidget(energyBar_);
  grid->addWidget(energy, 0, 5, 2, 1);
  grid->setColumnStretch(6, 1);
  vbox->addWidget(bottom);
  setCentralWidget(central);

  // Status bar of five panels.
  auto* bar = new QStatusBar(this);
  bar->setObjectName(QStringLiteral("stbar"));
  const int widths[5] = {100, 150, 400, 180, 100};
  for (int i = 0; i < 5; ++i) {
    panels_[i] = new QLabel(bar);
    panels_[i]->setObjectName(QStringLiteral("stbar%1").arg(i));
    panels_[i]->setMinimumWidth(widths[i]);
    bar->addWidget(panels_[i], i == 2 ? 1 : 0);
  }
  setStatusBar(bar);

  clock_ = new QTimer(this);
  clock_->setInterval(1000);
  connect(clock_, &QTimer::timeout, this, [this] { ClockTick(); });

  connect(button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(button5_, &QPushButton::clicked, this, [this] { Button5Click(); });
  connect(button4_, &QPushButton::clicked, this, [this] { Button4Click(); });
  connect(button2_, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(checkBox2_, &QCheckBox::clicked, this, [this] { CheckBox2Click(); });
  connect(edit27_, &QLineEdit::textChanged, this, [this](const QString& t) { Edit27Change(t); });
  connect(currentBox_, &QLineEdit::textChanged, this, [this](const QString& t) {
    bool ok = false;
    const double v = t.trimmed().toDouble(&ok);
    currentBoxValue_->store(ok && std::isfinite(v) ? v : std::nan(""));
  });
}

void MainWindow::Retranslate() {
  const TLanguageSet& t = LanguageSet;
  const bool english = ConfigPara.Language == "English";
  auto set = [this, &t](const char* name, const std::string TLanguageSet::*entry) {
    if (QAction* a = Command(QString::fromLatin1(name))) a->setText(LangText(t, entry));
  };
  set("acttestset", &TLanguageSet::TextPhosphorSupplementSet);
  set("N2", &TLanguageSet::TextPhosphorSupplementSet);
  set("dxBarLargeButton12", &TLanguageSet::TextSortingSet);
  set("N5", &TLanguageSet::TextSortingSet);
  set("dxBarLargeButton32", &TLanguageSet::TextPhosphorSupplementSortingDiagram);
  set("dxBarLargeButton13", &TLanguageSet::TextDoubleScreenDisplay);
  set("dxBarLargeButton11", &TLanguageSet::TextLumenCalibration);
  set("dxBarLargeButton5", &TLanguageSet::TextSpectrumCalibration);
  set("mnLargeButton5", &TLanguageSet::TextSpectrumCalibration);
  set("actexport", &TLanguageSet::TextSaveMainSortingTable);
  set("actbiaoshi", &TLanguageSet::TextSaveDeputySortingTable);
  set("N13", &TLanguageSet::TextOutputReport);
  set("dxBarLargeButton35", &TLanguageSet::TextSaveTestType);
  set("dxBarLargeButton18", &TLanguageSet::TextExit);
  set("N7", &TLanguageSet::TextTargetingSet);
  set("N12", &TLanguageSet::TextIdentification);
  set("Button11", &TLanguageSet::TextTestConditionSet);
  set("mnButton2", &TLanguageSet::TextSpectrumTest);
  set("mnButton5", &TLanguageSet::TextSortingTest);
  set("mnButton4", &TLanguageSet::TextPhosphorSupplementTest);
  set("mnButton1", &TLanguageSet::TextSingleTest);
  set("dxBarLargeButton25", &TLanguageSet::TextLighteningOrder);
  set("dxBarLargeButton31", &TLanguageSet::TextRaCalibration);
  set("dxBarLargeButton33", &TLanguageSet::TextWholeLineLumenCalibration);
  set("dxBarLargeButton34", &TLanguageSet::TextOpticalPowerCalibration);
  if (QAction* a = Command(QStringLiteral("dxBarButton46")))
    a->setText(english ? QStringLiteral("Chinese") : QStringLiteral("中文"));
  if (QAction* a = Command(QStringLiteral("dxBarButton47"))) a->setText(QStringLiteral("English"));
  set("N1", &TLanguageSet::TextDeleteAll);
  set("N6", &TLanguageSet::TextDeleteSelected);
  set("N10", &TLanguageSet::TextStopRestoration);
  menus_[0]->setTitle(LangText(t, &TLanguageSet::TextFile));
  menus_[1]->setTitle(LangText(t, &TLanguageSet::TextSet));
  menus_[2]->setTitle(LangText(t, &TLanguageSet::TextTest));
  menus_[3]->setTitle(LangText(t, &TLanguageSet::TextTools));
  menus_[4]->setTitle(QStringLiteral("Language"));
  // The quick bar: pictures with captions in Chinese, pictures only in English; the hints are the captions.
  quickBar_->setToolButtonStyle(english ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
  for (QAction* a : quickBar_->actions()) {
    if (!a->text().isEmpty()) a->setToolTip(a->text());
  }

  button2_->setText(LangText(t, &TLanguageSet::TextSpectrumTest));
  button5_->setText(LangText(t, &TLanguageSet::TextSortingTest) + QStringLiteral("(F2)"));
  button4_->setText(LangText(t, &TLanguageSet::TextPhosphorSupplementTest) + QStringLiteral("(F3)"));
  button1_->setText(LangText(t, &TLanguageSet::TextSingleTest) + QStringLiteral("(F1)"));
  button11_->setText(LangText(t, &TLanguageSet::TextTestConditionSet));
  checkBox1_->setText(LangText(t, &TLanguageSet::TextContinuousTest));
  checkBox2_->setText(LangText(t, &TLanguageSet::TextIRTest));
  const std::string* bottomTexts[] = {
      &t.TextMainPort,  &t.TextSpectrumPort,    &t.TextIntegrationTimeMs,       &t.TextSingleNumber,
      &t.TextCurrentMa, &t.TextReverseVoltageV, &t.TextSpectrumEnergyPercentage};
  for (std::size_t i = 0; i < bottomLabels_.size() && i < std::size(bottomTexts); ++i) {
    if (!bottomTexts[i]->empty()) bottomLabels_[i]->setText(Q(*bottomTexts[i]));
  }
  const std::string* legendTexts[] = {&t.TextPass, &t.TextTestValueLower, &t.TextTestValueHigher, &t.TextTestFailure};
  for (std::size_t i = 0; i < legend_.size(); ++i) {
    if (!legendTexts[i]->empty()) legend_[i]->setText(Q(*legendTexts[i]));
  }
  memoLabel_->setText(LangText(t, &TLanguageSet::TextMemo));
  for (const auto& [w, width, lines] : fitted_) FitCaptionToWidth(w, width, lines);
  sdcmTitle_->setText(LangText(t, &TLanguageSet::TextSDCMStandard));
  chart_->SetTitle(LangText(t, &TLanguageSet::TextSpectrumChartTitle));
  PlaceBottomPanel(english);
  pages_->setTabText(0, LangText(t, &TLanguageSet::TextSpectrumAnalysis));
  pages_->setTabText(1, QStringLiteral(" ") + LangText(t, &TLanguageSet::TextSortingTable));
  pictureTabs_->setTabText(1, LangText(t, &TLanguageSet::TextCIE1931EnlargedView));
  cb2_->setItemText(8, english ? QStringLiteral("OCEAN") : QStringLiteral("海洋光谱"));
  if (ConfigPara.Port2 >= 1 && ConfigPara.Port2 <= cb2_->count()) cb2_->setCurrentIndex(ConfigPara.Port2 - 1);
  lstdata_->setHeaderLabels(ColumnTitles(english));
  lstdata_->setColumnWidth(2, 0);
  panels_[2]->setText(Q(t.TextCompanyName));
  panels_[1]->setText(RunModeText());  // the run mode in the language now in use
}

void FitCaptionToWidth(QWidget* w, int width, int lines) {
  if (!w) return;
  // The program's font always: a caption that does not fit breaks onto lines (two at most), and only when they
  // are not enough does its column get wider.
  const QFont f = w->parentWidget() ? w->parentWidget()->font() : QFont();
  w->setFont(f);
  const QFontMetrics fm(f);
  int needed = width;
  if (auto* l = qobject_cast<QLabel*>(w)) {
    const QString text = l->text();
    // Wrapped at blanks or between Chinese characters; a word longer than the width sticks out. The whole text
    // on one line always fits, so the search ends there.
    const int oneLine = fm.boundingRect(QRect(0, 0, 100000, 1000), Qt::TextWordWrap, text).height();
    const int widest = fm.horizontalAdvance(text);
    auto fitsIn = [&](int cx) {
      const QRect r = fm.boundingRect(QRect(0, 0, cx, 1000), Qt::TextWordWrap, text);
      return r.width() <= cx && r.height() <= lines * oneLine + (lines - 1) * std::max(0, fm.leading());
    };
    while (needed < widest && !fitsIn(needed)) ++needed;
    l->setWordWrap(fm.horizontalAdvance(text) > needed);
  } else if (auto* b = dynamic_cast<WrappingPushButton*>(w)) {
    b->SetWrapWidth(0);
    const int oneLine = b->sizeHint().width();  // the caption on one line always fits
    for (; needed < oneLine; ++needed) {
      b->SetWrapWidth(needed);
      if (b->sizeHint().width() <= needed && b->ShownText().count(QLatin1Char('\n')) < lines) break;
    }
    b->SetWrapWidth(needed);
  } else {
    needed = std::max(width, w->sizeHint().width());  // a check box keeps one line
  }
  w->setMinimumWidth(needed);
  w->setMaximumWidth(needed);
}

void MainWindow::RetranslateAll() {
  Retranslate();
  if (screen_) {
    screen_->Retranslate(LanguageSet);
    screen_->lstdata()->setColumnWidth(2, 0);  // "△Tc(k)" stays hidden in both lists
  }
  if (mapWindow_) mapWindow_->Retranslate(LanguageSet);
  if (host_) host_->SetEnglish(ConfigPara.Language == "English");
  AppForms* f = wiring_.forms;
  if (!f) return;
  // The dialogs whose texts come from the language table; the format dialog reads it each time it is shown.
  if (f->testConditions) f->testConditions->Retranslate(LanguageSet);
  if (f->fluxCalibration) f->fluxCalibration->Retranslate(LanguageSet);
  if (f->colourCalibration) f->colourCalibration->Retranslate(LanguageSet);
  if (f->positionFlux) {
    f->positionFlux->Retranslate(LanguageSet);
    // Its station list is read by index, so only the shown words change.
    if (auto* stations = f->positionFlux->findChild<QComboBox*>(QStringLiteral("ComboBox1"));
        stations && stations->count() >= 2) {
      const bool english = ConfigPara.Language == "English";
      stations->setItemText(0, english ? QStringLiteral("main") : QStringLiteral("主"));
      stations->setItemText(1, english ? QStringLiteral("deputy") : QStringLiteral("副"));
    }
  }
  if (f->raFactor) f->raFactor->Retranslate(LanguageSet);
  if (f->opticalPower) f->opticalPower->Retranslate(LanguageSet);
  if (f->sortingEditor) f->sortingEditor->ApplyLanguage(LanguageSet);
  if (f->grading) f->grading->ApplyLanguage(LanguageSet);
  if (f->identification) f->identification->Retranslate(LanguageSet);
  if (f->testSettings) f->testSettings->Retranslate(LanguageSet);
  if (f->lightingOrder) f->lightingOrder->Retranslate(LanguageSet);
  if (f->testTypeName) f->testTypeName->Retranslate(LanguageSet, ConfigPara.Language == "English");
  // The two database dialogs have no language switch of their own: their buttons take the table's texts.
  ApplyTableCaptions(f->databaseBins, LanguageSet);
  ApplyTableCaptions(f->targetBinEditor, LanguageSet);
}

void MainWindow::SwitchLanguageTo(const char* language) {
  const bool stored = SwitchLanguage(ConfigPara, LanguageSet, language);
  if (!stored) WriteLog("the language could not be written to KQB7100.ini", kLogSystem);
  ApplyToolkitLanguage(ConfigPara.Language == "English");
  const int before = width();
  RetranslateAll();
  // The switch holds for this session; the operator hears that the next start will not keep it.
  if (!stored)
    prompts_.warn(LangText(&TLanguageSet::TextTip),
                  ConfigPara.Language == "English"
                      ? QStringLiteral("The language could not be saved in KQB7100.ini; the next start uses the "
                                       "language saved before.")
                      : QStringLiteral("语言设置无法保存到KQB7100.ini，下次启动仍使用原来的语言！"));
  // Longer captions may need a wider bottom panel: the window widens as far as the language needs, and takes the
  // width it had before again when the captions allow.
  if (!isMaximized() && !isFullScreen()) {
    static constexpr const char* kWidthBefore = "kqbWidthBeforeLanguage";
    // The new captions' layout first: each level's request reaches its parent as a new posted event.
    for (int level = 0; level < 8; ++level) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int needed = minimumSizeHint().width();
    if (needed > before) {
      if (!property(kWidthBefore).isValid()) setProperty(kWidthBefore, before);
      resize(needed, height());
    } else if (property(kWidthBefore).isValid()) {
      resize(std::max(needed, property(kWidthBefore).toInt()), height());
      setProperty(kWidthBefore, QVariant());
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Language

void MainWindow::PlaceBottomPanel(bool english) {
  auto left = [](QWidget* w, int x) { w->move(x, w->y()); };
  left(cb2_, english ? 124 : 104);
  // bottomLabels_: host port, spectrometer port, integration time, single number, current, reverse voltage.
  left(bottomLabels_[2], english ? 188 : 203);
  left(bottomLabels_[3], english ? 218 : 203);
  left(edit27_, english ? 361 : 306);
  left(edit2_, english ? 361 : 306);
  left(bottomLabels_[4], english ? 439 : 389);
  left(bottomLabels_[5], english ? 439 : 389);
}

}  // namespace kqb::ui
