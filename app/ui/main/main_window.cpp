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
#include <QKeyEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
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
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "adapters/LumivaneEmission/LumivaneEmission.h"
#include "app/binning/bin_model.h"
#include "app/engine/acquisition.h"
#include "app/engine/log.h"
#include "app/engine/power_supply.h"
#include "app/engine/sdcm.h"
#include "app/ui/main/flow_list_columns.h"
#include "app/ui/charts/cie_diagram.h"
#include "app/ui/main/window_set.h"
#include "app/ui/common/input_dialog.h"
#include "app/ui/settings/test_type_save.h"
#include "app/ui/main/position_maps.h"
#include "app/ui/main/qt_job_host.h"
#include "app/ui/main/result_handler.h"
#include "app/ui/charts/sdcm_view.h"
#include "app/ui/charts/spectrum_chart.h"
#include "drivers/ledquarnel/ledquarnel.h"
#include "drivers/ledtormix/ledtormix.h"
#include "outside/leducore/leducore.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace kqb::ui {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString T(const std::string& s, const char* fallback) { return Q(s.empty() ? std::string(fallback) : s); }

const QColor kEvenRowColour(212, 208, 200);  // the system's active-border colour

// The bottom panel's placed part: rows, box width, and the electrical boxes' left edge.
constexpr int kBottomRow0 = 8, kBottomRow1 = 36;
constexpr int kBottomBoxWidth = 75;
constexpr int kBottomElectricalBoxX = 485;
constexpr int kBottomFixedWidth = 565;

class RedTextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->palette.setColor(QPalette::Text, Qt::red);
    option->palette.setColor(QPalette::HighlightedText, Qt::red);
  }
};

QStringList ColumnTitles(bool english) { return FlowListColumnTitles(english, QStringLiteral("BIN name")); }

}  // namespace

int LinkedSpectrometerOpen(int type) {
  switch (type) {
    case 9:
      return UcoreOpen();
    case 11:
      return tormixopen();
    case 12:
      return quarnelopen();
    case 13:
      return RQ_Emission_Init();
    default:
      return kDeviceNotAvailable;
  }
}

namespace {

BinModel& EmptyBins() {
  static BinModel empty;
  return empty;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Creation

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      alive_(std::make_shared<std::atomic<bool>>(true)),
      currentBoxValue_(std::make_shared<std::atomic<double>>(std::nan(""))) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("KQB7100"));
  resize(1115, 731);

  // The language table, the one measurement record, station 1, the current station's lighting arrays.
  ChooseLanguageTexts(LanguageSet, ConfigPara.Language);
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
  opener_ = LinkedSpectrometerOpen;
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
    ShutdownJob(closeWaitMs_ >= 0 ? closeWaitMs_ : 5000);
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

  lstdata_ = new QTreeWidget(pages_);
  lstdata_->setObjectName(QStringLiteral("lstdata"));
  lstdata_->setRootIsDecorated(false);
  lstdata_->setUniformRowHeights(true);
  lstdata_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lstdata_->setAlternatingRowColors(true);
  QPalette pal = lstdata_->palette();
  pal.setColor(QPalette::Base, kEvenRowColour);  // rows 0, 2, 4, ...
  pal.setColor(QPalette::AlternateBase, Qt::white);
  pal.setColor(QPalette::Text, Qt::black);
  lstdata_->setPalette(pal);
  lstdata_->setColumnCount(21);
  lstdata_->setHeaderLabels(ColumnTitles(false));
  lstdata_->setItemDelegateForColumn(1, new RedTextDelegate(lstdata_));
  lstdata_->header()->setMinimumSectionSize(0);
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
  currentBox_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), currentBox_));
  label("反向电压(V)：", 389, kBottomRow1, 90)->setObjectName(QStringLiteral("Label106"));
  reverseBox_ = edit("Edit30", kBottomElectricalBoxX, kBottomRow1);
  reverseBox_->setEnabled(false);
  reverseBox_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), reverseBox_));

  auto* rest = new QWidget(bottom);
  auto* grid = new QGridLayout(rest);
  grid->setContentsMargins(0, 0, 0, 0);
  row->addWidget(rest, 1);
  checkBox1_ = new QCheckBox(QStringLiteral("连续测试"), rest);
  checkBox1_->setObjectName(QStringLiteral("CheckBox1"));
  checkBox1_->setChecked(true);
  grid->addWidget(checkBox1_, 0, 0);
  checkBox2_ = new QCheckBox(QStringLiteral("测试漏电流"), rest);
  checkBox2_->setObjectName(QStringLiteral("CheckBox2"));
  grid->addWidget(checkBox2_, 1, 0);
  auto button = [&](const char* name, const char* text, int r, int c) {
    auto* b = new QPushButton(QString::fromUtf8(text), rest);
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
  mg->setContentsMargins(4, 2, 4, 2);
  memoLabel_ = new QLabel(QStringLiteral("备注"), memo);
  memoLabel_->setObjectName(QStringLiteral("Label107"));
  mg->addWidget(memoLabel_, 0, 0, 2, 1);
  // The legend shows the pictures the maps draw for the states: pass (good), value low, value high, failed.
  const std::pair<const char*, int> legend[] = {{"合格", kPhosphorGood},
                                                {"测试值偏小", kPhosphorLow},
                                                {"测试值偏大", kPhosphorHigh},
                                                {"测试失败", kPhosphorFailed}};
  int k = 0;
  for (const auto& [text, state] : legend) {
    auto* picture = new QLabel(memo);
    picture->setObjectName(QStringLiteral("LegendPicture%1").arg(k + 1));
    picture->setPixmap(MapPicture(state).scaledToHeight(26, Qt::SmoothTransformation));
    mg->addWidget(picture, k / 2, 1 + 2 * (k % 2));
    auto* l = new QLabel(QString::fromUtf8(text), memo);
    l->setObjectName(QStringLiteral("LegendText%1").arg(k + 1));
    mg->addWidget(l, k / 2, 2 + 2 * (k % 2));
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
  energyBar_ = new QProgressBar(energy);
  energyBar_->setObjectName(QStringLiteral("RzProgressBar1"));
  energyBar_->setRange(0, 100);
  energyBar_->setValue(0);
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

QAction* MainWindow::AddCommand(const char* name, void (MainWindow::*handler)()) {
  auto* a = new QAction(this);
  a->setObjectName(QString::fromLatin1(name));
  if (handler) connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
  return a;
}

QAction* MainWindow::Command(const QString& objectName) const { return findChild<QAction*>(objectName); }

void MainWindow::BuildCommands() {
  // The commands, each one object shared by the quick bar, the menus and the pop-up.
  QAction* testSet = AddCommand("acttestset", nullptr);
  connect(testSet, &QAction::triggered, this, [this] { OpenDialog(wiring_.forms ? wiring_.forms->testset : nullptr, true, true); });
  QAction* sortSet = AddCommand("dxBarLargeButton12", nullptr);
  connect(sortSet, &QAction::triggered, this, [this] { OpenDialog(wiring_.forms ? wiring_.forms->frmcsedit : nullptr, true, true); });
  QAction* mapView = AddCommand("dxBarLargeButton32", nullptr);
  connect(mapView, &QAction::triggered, this, [this] { ShowModeless(mapWindow_, false); });
  QAction* dual = AddCommand("dxBarLargeButton13", nullptr);
  connect(dual, &QAction::triggered, this, [this] { ShowModeless(screen_, true); });
  QAction* fluxCal = AddCommand("dxBarLargeButton11", nullptr);
  connect(fluxCal, &QAction::triggered, this, [this] { OpenDialog(wiring_.forms ? wiring_.forms->frmguangdb : nullptr, true, true); });
  QAction* specCal = AddCommand("dxBarLargeButton5", nullptr);
  connect(specCal, &QAction::triggered, this, [this] { OpenDialog(wiring_.forms ? wiring_.forms->frmguangpu : nullptr, true, true); });
  // The tools menu has its own entry: with the emission spectrometer only the quick bar's button is hidden, and
  // the colour calibration (its chromaticity offsets) stays reachable from the menu.
  QAction* specCalMenu = AddCommand("mnLargeButton5", nullptr);
  connect(specCalMenu, &QAction::triggered, specCal, &QAction::trigger);
  // Flow-list CSV export and the report belong to the export code; the commands are here, their work lands there.
  QAction* exportMain = AddCommand("actexport", nullptr);
  QAction* exportDeputy = AddCommand("actbiaoshi", nullptr);
  QAction* report = AddCommand("N13", nullptr);
  connect(exportMain, &QAction::triggered, this, &MainWindow::mainFlowListExportRequested);
  connect(exportDeputy, &QAction::triggered, this, &MainWindow::deputyFlowListExportRequested);
  connect(report, &QAction::triggered, this, &MainWindow::reportRequested);
  QAction* saveType = AddCommand("dxBarLargeButton35", &MainWindow::SaveTestTypeClick);
  QAction* exitCmd = AddCommand("dxBarLargeButton18", nullptr);
  connect(exitCmd, &QAction::triggered, this, [this] { close(); });
  QAction* target = AddCommand("N7", nullptr);
  connect(target, &QAction::triggered, this, [this] { OpenDialog(wiring_.forms ? wiring_.forms->frmfenji : nullptr, true, true); });
  QAction* ident = AddCommand("N12", nullptr);
  connect(ident, &QAction::triggered, this, [this] { OpenDialog(wiring_.forms ? wiring_.forms->frmbiaoshi : nullptr, false, false); });
  QAction* conditions = AddCommand("Button11", nullptr);
  connect(conditions, &QAction::triggered, this, [this] { OpenDialog(wiring_.forms ? wiring_.forms->Form2 : nullptr, true, true); });
  connect(button11_, &QPushButton::clicked, conditions, &QAction::trigger);
  QAction* specTest = AddCommand("mnButton2", &MainWindow::Button2Click);
  QAction* sortTest = AddCommand("mnButton5", &MainWindow::Button5Click);
  QAction* phosTest = AddCommand("mnButton4", &MainWindow::Button4Click);
  QAction* singleTest = AddCommand("mnButton1", &MainWindow::Button1Click);
  QAction* lightOrder = AddCommand("dxBarLargeButton25", nullptr);
  connect(lightOrder, &QAction::triggered, this, [this] { OpenDialog(wiring_.forms ? wiring_.forms->frmtiaoxu : nullptr, true, false); });
  QAction* raCal = AddCommand("dxBarLargeButton31", nullptr);
  connect(raCal, &QAction::triggered, this, [this] { OpenDialog(wiring_.forms ? wiring_.forms->Form1 : nullptr, false, false); });
  QAction* lineFlux = AddCommand("dxBarLargeButton33", nullptr);
  connect(lineFlux, &QAction::triggered, this, [this] { OpenDialog(wiring_.forms ? wiring_.forms->frm_lm : nullptr, true, true); });
  QAction* powerCal = AddCommand("dxBarLargeButton34", nullptr);
  connect(powerCal, &QAction::triggered, this, [this] { OpenDialog(wiring_.forms ? wiring_.forms->frmggl : nullptr, false, false); });
  QAction* chinese = AddCommand("dxBarButton46", nullptr);
  connect(chinese, &QAction::triggered, this, [this] { SwitchLanguageTo("Chinese"); });
  QAction* english = AddCommand("dxBarButton47", nullptr);
  connect(english, &QAction::triggered, this, [this] { SwitchLanguageTo("English"); });
  // The about box: a new one each time, modal. Its help menu is on no bar, so only the command object exists.
  QAction* about = AddCommand("actabout", nullptr);
  about->setText(QStringLiteral("关于"));
  connect(about, &QAction::triggered, this, [this] { AboutBox::actaboutExecute(this, prompts_.runDialog); });
  QAction* deleteAll = AddCommand("N1", &MainWindow::N1Click);
  QAction* deleteSel = AddCommand("N6", &MainWindow::N6Click);
  QAction* stop = AddCommand("N10", &MainWindow::N10Click);
  // The second entries of the pop-up act as the ones of the menus.
  QAction* popTestSet = AddCommand("N2", nullptr);
  connect(popTestSet, &QAction::triggered, testSet, &QAction::trigger);
  QAction* popSortSet = AddCommand("N5", nullptr);
  connect(popSortSet, &QAction::triggered, sortSet, &QAction::trigger);

  // The quick bar's eight buttons with pictures of the style in use.
  const std::pair<QAction*, QStyle::StandardPixmap> quick[] = {
      {testSet, QStyle::SP_FileDialogDetailedView}, {sortSet, QStyle::SP_FileDialogListView},
      {mapView, QStyle::SP_FileDialogContentsView}, {dual, QStyle::SP_DesktopIcon},
      {fluxCal, QStyle::SP_DialogApplyButton},      {specCal, QStyle::SP_BrowserReload},
      {exportMain, QStyle::SP_DialogSaveButton},    {exportDeputy, QStyle::SP_DriveFDIcon}};
  for (const auto& [a, pixmap] : quick) {
    a->setIcon(style()->standardIcon(pixmap));
    quickBar_->addAction(a);
  }
  quickBar_->addWidget(label129_);
  quickBar_->addWidget(label4_);

  QMenuBar* mb = menuBar();
  mb->setObjectName(QStringLiteral("dxBarManager1Bar2"));
  for (int i = 0; i < 5; ++i) menus_[i] = mb->addMenu(QString());
  menus_[0]->addActions({exportMain, exportDeputy, report, saveType});
  menus_[0]->addSeparator();
  menus_[0]->addAction(exitCmd);
  menus_[1]->addActions({testSet, sortSet, target, ident, conditions});
  menus_[2]->addActions({specTest, sortTest, phosTest, singleTest});
  menus_[3]->addActions({fluxCal, specCalMenu, lightOrder, raCal, lineFlux, powerCal});
  menus_[4]->addActions({chinese, english});

  popup_ = new QMenu(this);
  popup_->setObjectName(QStringLiteral("PopupMenu1"));
  popup_->addActions({popTestSet, popSortSet, target, ident, report, deleteAll, deleteSel, stop});
  lstdata_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(lstdata_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { popup_->popup(lstdata_->viewport()->mapToGlobal(p)); });
  bottomPanel_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(bottomPanel_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { popup_->popup(bottomPanel_->mapToGlobal(p)); });

  Retranslate();
}

void MainWindow::Retranslate() {
  const TLanguageSet& t = LanguageSet;
  const bool english = ConfigPara.Language == "English";
  auto set = [this](const char* name, const std::string& text, const char* fallback) {
    if (QAction* a = Command(QString::fromLatin1(name))) a->setText(T(text, fallback));
  };
  set("acttestset", t.TextPhosphorSupplementSet, "补粉设置");
  set("N2", t.TextPhosphorSupplementSet, "补粉设置");
  set("dxBarLargeButton12", t.TextSortingSet, "分选设置");
  set("N5", t.TextSortingSet, "分选设置");
  set("dxBarLargeButton32", t.TextPhosphorSupplementSortingDiagram, "补粉/分光图");
  set("dxBarLargeButton13", t.TextDoubleScreenDisplay, "双屏显示");
  set("dxBarLargeButton11", t.TextLumenCalibration, "光通量定标");
  set("dxBarLargeButton5", t.TextSpectrumCalibration, "光谱定标");
  set("mnLargeButton5", t.TextSpectrumCalibration, "光谱定标");
  set("actexport", t.TextSaveMainSortingTable, "保存主流水表");
  set("actbiaoshi", t.TextSaveDeputySortingTable, "保存副流水表");
  set("N13", t.TextOutputReport, "导出报告");
  set("dxBarLargeButton35", t.TextSaveTestType, "保存测试类型");
  set("dxBarLargeButton18", t.TextExit, "退出");
  set("N7", t.TextTargetingSet, "打靶设置");
  set("N12", t.TextIdentification, "标识");
  set("Button11", t.TextTestConditionSet, "测试条件设置");
  set("mnButton2", t.TextSpectrumTest, "光谱测试");
  set("mnButton5", t.TextSortingTest, "分光测试");
  set("mnButton4", t.TextPhosphorSupplementTest, "补粉测试");
  set("mnButton1", t.TextSingleTest, "单颗测试");
  set("dxBarLargeButton25", t.TextLighteningOrder, "点亮排序");
  set("dxBarLargeButton31", t.TextRaCalibration, "显指校准");
  set("dxBarLargeButton33", t.TextWholeLineLumenCalibration, "光通量整排校准");
  set("dxBarLargeButton34", t.TextOpticalPowerCalibration, "光功率校准");
  set("dxBarButton46", std::string(), english ? "Chinese" : "中文");
  set("dxBarButton47", std::string(), "English");
  set("N1", t.TextDeleteAll, "删除全部");
  set("N6", t.TextDeleteSelected, "删除选中");
  set("N10", t.TextStopRestoration, "复位/停止");
  menus_[0]->setTitle(T(t.TextFile, "文件"));
  menus_[1]->setTitle(T(t.TextSet, "设置"));
  menus_[2]->setTitle(T(t.TextTest, "测试"));
  menus_[3]->setTitle(T(t.TextTools, "工具"));
  menus_[4]->setTitle(QStringLiteral("Language"));
  // The quick bar: pictures with captions in Chinese, pictures only in English; the hints are the captions.
  quickBar_->setToolButtonStyle(english ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
  for (QAction* a : quickBar_->actions()) {
    if (!a->text().isEmpty()) a->setToolTip(a->text());
  }

  button2_->setText(T(t.TextSpectrumTest, "光谱测试"));
  button5_->setText(T(t.TextSortingTest, "分光测试") + QStringLiteral("(F2)"));
  button4_->setText(T(t.TextPhosphorSupplementTest, "补粉测试") + QStringLiteral("(F3)"));
  button1_->setText(T(t.TextSingleTest, "单颗测试") + QStringLiteral("(F1)"));
  button11_->setText(T(t.TextTestConditionSet, "测试条件设置"));
  checkBox1_->setText(T(t.TextContinuousTest, "连续测试"));
  checkBox2_->setText(T(t.TextIRTest, "测试漏电流"));
  const std::string* bottomTexts[] = {&t.TextMainPort, &t.TextSpectrumPort, &t.TextIntegrationTimeMs,
                                      &t.TextSingleNumber, &t.TextCurrentMa, &t.TextReverseVoltageV,
                                      &t.TextSpectrumEnergyPercentage};
  for (std::size_t i = 0; i < bottomLabels_.size() && i < std::size(bottomTexts); ++i) {
    if (!bottomTexts[i]->empty()) bottomLabels_[i]->setText(Q(*bottomTexts[i]));
  }
  const std::string* legendTexts[] = {&t.TextPass, &t.TextTestValueLower, &t.TextTestValueHigher, &t.TextTestFailure};
  for (std::size_t i = 0; i < legend_.size(); ++i) {
    if (!legendTexts[i]->empty()) legend_[i]->setText(Q(*legendTexts[i]));
  }
  memoLabel_->setText(T(t.TextMemo, "备注"));
  sdcmTitle_->setText(T(t.TextSDCMStandard, "SDCM标准"));
  chart_->chart()->setTitle(T(t.TextSpectrumChartTitle, "(%)                                      光谱能量相对（%）分布曲线"));
  PlaceBottomPanel(english);
  pages_->setTabText(0, T(t.TextSpectrumAnalysis, "光谱分析"));
  pages_->setTabText(1, QStringLiteral(" ") + T(t.TextSortingTable, "分选流水表"));
  pictureTabs_->setTabText(1, T(t.TextCIE1931EnlargedView, "CIE1931放大图"));
  cb2_->setItemText(8, english ? QStringLiteral("OCEAN") : QStringLiteral("海洋光谱"));
  if (ConfigPara.Port2 >= 1 && ConfigPara.Port2 <= cb2_->count()) cb2_->setCurrentIndex(ConfigPara.Port2 - 1);
  lstdata_->setHeaderLabels(ColumnTitles(english));
  lstdata_->setColumnWidth(2, 0);
  panels_[2]->setText(Q(t.TextCompanyName));
  panels_[1]->setText(RunModeText());  // the run mode in the language now in use
}

// ---------------------------------------------------------------------------------------------------------------
// Wiring, show, close

void MainWindow::Attach(const MainWiring& w) {
  if (attached_) return;
  attached_ = true;
  wiring_ = w;
  screen_ = w.screen ? w.screen : (w.forms ? w.forms->screen1 : nullptr);
  mapWindow_ = w.mapWindow ? w.mapWindow : (w.forms ? w.forms->frm_listview : nullptr);
  if (w.host) {
    host_ = w.host;
  } else {
    ownHost_ = std::make_unique<QtJobHost>(this, screen_.data());
    host_ = ownHost_.get();
  }
  Clock* clk = w.clock;
  boards_ = std::make_unique<Boards>(ports_, *host_, LanguageSet, clk);
  // One external supply for the board routines and the jobs; it follows the supply kind of the record.
  supply_ = std::make_unique<PowerSupply>(ConfigPara);
  std::shared_ptr<std::atomic<double>> currentBox = currentBoxValue_;
  supply_->SetCurrentBoxReader([currentBox]() -> std::optional<double> {
    const double v = currentBox->load();
    if (std::isnan(v)) return std::nullopt;
    return v;
  });
  boards_->SetExternalSupply(supply_.get());

  env_.host = host_;
  env_.boards = boards_.get();
  env_.testerLine = &ports_.testerLine;
  env_.spectrometers = w.spectrometers ? w.spectrometers : &LinkedSpectrometers();
  env_.supply = supply_.get();
  env_.cfg = &ConfigPara;
  env_.arrays = &PositionArrays;
  env_.msg = TestMsg;
  env_.texts = &LanguageSet;
  env_.clock = clk;

  BinModel& bins = w.bins ? *w.bins : EmptyBins();
  cie_ = std::make_unique<CieDiagram>(bins, ConfigPara, pictureTabs_);
  cie_->Picture()->setObjectName(QStringLiteral("Image1"));
  cie_->Zoom()->setObjectName(QStringLiteral("Image25"));
  pictureTabs_->insertTab(0, cie_->Picture(), QStringLiteral("CIE1931"));
  pictureTabs_->insertTab(1, cie_->Zoom(), T(LanguageSet.TextCIE1931EnlargedView, "CIE1931放大图"));
  pictureTabs_->setCurrentIndex(0);
  label5_ = new QLabel(cie_->Picture());
  label5_->setObjectName(QStringLiteral("Label5"));
  label5_->setGeometry(200, 4, 124, 16);
  label123_ = new QLabel(cie_->Zoom());
  label123_->setObjectName(QStringLiteral("Label123"));
  label123_->setGeometry(180, 4, 152, 16);
  cie_->Picture()->setMouseTracking(true);
  cie_->Zoom()->setMouseTracking(true);
  connect(cie_->Picture(), &ImageView::mouseMoved, this, [this](QPoint p) { Image1MouseMove(p.x(), p.y()); });
  connect(cie_->Picture(), &ImageView::clicked, this, [this] { Image1Click(); });
  connect(cie_->Zoom(), &ImageView::mousePressed, this, [this](Qt::MouseButton b, QPoint p) { Image25MouseDown(b, p.x(), p.y()); });
  connect(cie_->Zoom(), &ImageView::mouseMoved, this, [this](QPoint p) { Image25MouseMove(p.x(), p.y()); });
  connect(cie_->Zoom(), &ImageView::mouseReleased, this, [this](Qt::MouseButton b, QPoint p) { Image25MouseUp(b, p.x(), p.y()); });

  maps_ = std::make_unique<PositionMaps>(mapWindow_.data(), screen_.data(), &ConfigPara, &PositionArrays);
  if (mapWindow_) mapWindow_->SetStopRequest([] {
      RequestStop();
      TestBusy.store(0);
    });
  mainFlow_ = std::make_unique<TreeFlowList>(*lstdata_);
  if (screen_) deputyFlow_ = std::make_unique<TreeFlowList>(*screen_->lstdata());
  displays_ = std::make_unique<ResultDisplays>(*cie_, *sdcm_, *chart_, *energyBar_, ConfigPara);
  ResultHandler::Hooks hooks;
  hooks.mainList = mainFlow_.get();
  hooks.deputyList = deputyFlow_.get();
  hooks.secondScreenVisible = [this] { return screen_ && screen_->isVisible(); };
  hooks.updateMainMap = [this](int p, int l, int b, int s, const std::string& n) { maps_->UpdateMainMapCell(p, l, b, s, n); };
  hooks.updateDeputyMap = [this](int p, int l, int b, int s, const std::string& n) {
    maps_->UpdateDeputyMapCell(p, l, b, s, n);
  };
  hooks.opticalPowerFromSpectrum = [] { return OpticalPowerFromSpectrum(ConfigPara); };
  hooks.showError = [this](const QString& text) { prompts_.warn(T(LanguageSet.TextTip, "提示"), text); };
  handler_ = std::make_unique<ResultHandler>(ConfigPara, PositionArrays, bins, displays_.get(), BindTestMsg(*TestMsg),
                                             hooks);
  host_->SetResultHandler([this](int position, int code) {
    int lParam = code;
    if (handler_) handler_->WmTestMessage(position, lParam);
  });
  host_->SetJobFinishedHandler([this] { OnJobFinished(); });
  WireForms();

  // The start frames: the tester port's reader thread posts each reception to this window's thread.
  std::weak_ptr<std::atomic<bool>> alive = alive_;
  ports_.tester.SetOnRxChar([this, alive](int) {
    auto a = alive.lock();
    if (!a || !a->load()) return;
    QMetaObject::invokeMethod(
        this,
        [this, alive] {
          auto b = alive.lock();
          if (b && b->load()) ComPort3RxChar();
        },
        Qt::QueuedConnection);
  });

  // The port search: relay board, then tester board on COM1..COM15.
  StartJob(8, env_);
}

void MainWindow::WireForms() {
  AppForms* f = wiring_.forms;
  if (!f) return;
  QtJobHost* host = host_;
  auto status = [this](const QString& t) { label129_->setText(t); };

  if (f->Form2) {
    TestConditionsDialog::Links l;
    l.clock = env_.clock;
    l.uncheckLeakageBox = [this] { checkBox2_->setChecked(false); };
    l.setMainBoxes = [this](const QString& current, const QString& reverse, const QString& time) {
      currentBox_->setText(current);
      reverseBox_->setText(reverse);
      edit27_->blockSignals(true);
      edit27_->setText(time);
      edit27_->blockSignals(false);
    };
    l.showStatus = status;
    l.startJob = [this] {
      TestBusy.store(1);
      if (!StartJob(9, env_)) {
        TestBusy.store(0);
        ShowTesting();
      }
    };
    f->Form2->SetLinks(std::move(l));
    host->SetDialog(JobDialog::TestConditions, f->Form2, QString());
  }

  auto calibration = [this, status] {
    CalibrationLinks l;
    l.cfg = &ConfigPara;
    l.texts = &LanguageSet;
    l.integrationTimeBox = [this] { return edit27_->text(); };
    l.showStatus = status;
    l.startJob = [this](int mode) { return StartJob(mode, env_); };
    return l;
  };
  if (f->frmguangdb) {
    f->frmguangdb->SetLinks(calibration());
    host->SetDialog(JobDialog::FluxCalibration, f->frmguangdb, QString());
  }
  if (f->frmguangpu) {
    f->frmguangpu->SetLinks(calibration());
    host->SetDialog(JobDialog::ColourCalibration, f->frmguangpu, QStringLiteral("stinfo"));
  }
  if (f->frm_lm) {
    f->frm_lm->SetLinks(calibration());
    host->SetDialog(JobDialog::PositionFlux, f->frm_lm, QStringLiteral("RzLabel1"));
  }
  if (f->Form1) f->Form1->SetLinks(calibration());
  if (f->frmggl) f->frmggl->SetLinks(calibration());

  if (f->testset) {
    TestSettingsDialog::Wiring tw;
    tw.environment = [this] { return env_; };
    tw.refresh = [this] {
      if (!maps_) return;
      maps_->RefreshMainFromMainWindow();
      if (screen_ && screen_->isVisible()) maps_->RefreshDeputy();
    };
    tw.sdcmChosen = [this](int i) {
      if (i >= 0 && i < sdcmList_->count()) sdcmList_->setCurrentIndex(i);
    };
    tw.statusText = status;
    tw.reloaded = [this] {
      if (wiring_.bins) {
        wiring_.bins->LoadBinsFromIni(AppPath() / "KQB7100.ini", BinOptions{ConfigPara.tempdb});
        for (const BinLoadIssue& issue : wiring_.bins->LastLoadReport()) WriteLog(issue.text, kLogSystem);
        wiring_.bins->LoadRejectBins();
      }
      if (ConfigPara.Port2 == 9) {
        ConfigPara.DeviceNumber = 1;
      } else if (ConfigPara.Port2 == 10) {
        try {
          ConfigPara.DeviceNumber = SxaDeviceNumber();
        } catch (const std::exception& ex) {  // the number stays; the open of the next run reports the device
          WriteLog(ex.what(), kLogSystem);
        }
      }
    };
    f->testset->SetWiring(std::move(tw));
  }
  if (f->frmtiaoxu) f->frmtiaoxu->SetBoards(boards_.get());
  if (f->frmtesttype) {
    prompts_.askTestType = [d = QPointer<TestTypeNameDialog>(f->frmtesttype)](QString& name) {
      return d && d->AskName(name);
    };
  }
  if (f->Form5) f->Form5->Attach(&ConfigPara, &LanguageSet);
  if (f->frmcsedit) f->frmcsedit->Attach({wiring_.bins, &ConfigPara, f->Form5, &LanguageSet});
  if (f->frmfenji) {
    GradingDialog::Wiring fw;
    fw.bins = wiring_.bins;
    fw.cfg = &ConfigPara;
    fw.range = &CoordRange;
    fw.lang = &LanguageSet;
    fw.flowPoints = [this] { return FlowListChromaticity(lstdata_); };
    fw.redrawZoom = [this](TCoordRange& r) {
      if (cie_) cie_->DrawZoomDiagram(r);
    };
    fw.openEditor = [this] {
      if (wiring_.forms && wiring_.forms->frmcsedit) wiring_.forms->frmcsedit->Execute(false);
    };
    f->frmfenji->Attach(std::move(fw));
  }
  if (screen_) {
    // The second screen's pop-up: the same dialogs as the main window's commands, refused while a job runs.
    connect(screen_, &SecondScreenWindow::phosphorSettingsRequested, this, [this] {
      OpenDialog(wiring_.forms ? wiring_.forms->testset : nullptr, true, true);
    });
    connect(screen_, &SecondScreenWindow::sortingSettingsRequested, this, [this] {
      OpenDialog(wiring_.forms ? wiring_.forms->frmcsedit : nullptr, true, true);
    });
    connect(screen_, &SecondScreenWindow::targetingSettingsRequested, this, [this] {
      OpenDialog(wiring_.forms ? wiring_.forms->frmfenji : nullptr, true, true);
    });
  }
  if (f->frmreport) {
    connect(this, &MainWindow::mainFlowListExportRequested, this, [this] { ExportFlowList(false); });
    connect(this, &MainWindow::deputyFlowListExportRequested, this, [this] { ExportFlowList(true); });
    connect(this, &MainWindow::reportRequested, this, [this] { OutputReport(); });
  }
}

void MainWindow::ExportFlowList(bool deputy) {
  AppForms* f = wiring_.forms;
  if (!f || !f->frmreport) return;
  const QTreeWidget* list = deputy ? (screen_ ? screen_->lstdata() : nullptr) : lstdata_;
  if (!list) return;
  f->frmreport->ExportFlowList(*list, JobRunning(), this);
}

void MainWindow::OutputReport() {
  AppForms* f = wiring_.forms;
  if (!f || !f->frmreport || !handler_) return;
  const QImage picture = cie_ ? cie_->Picture()->Image() : QImage();
  f->frmreport->N13Click(ReportInputsFrom(BiaoShi, handler_->LastResult(), ConfigPara, picture), ConfigPara.Language,
                         this);
}

void MainWindow::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  if (!attached_) Attach(MainWiring{});
  if (!shownOnce_) {
    shownOnce_ = true;
    FormShow();
  }
}

void MainWindow::OpenSpectrometer() {
  const int type = ConfigPara.Port2;
  if (type == 9 || type == 11 || type == 12 || type == 13) {
    const int r = opener_ ? opener_(type) : kDeviceNotAvailable;
    const bool failed = type == 9 ? r == 0 : r != 0;
    if (failed) prompts_.warn(T(LanguageSet.TextTip, "提示"), T(LanguageSet.TextSpectrumReadFailed, "光谱读取失败"));
  }
  const bool t13 = type == 13;
  for (const char* name : {"dxBarLargeButton11", "dxBarLargeButton5", "dxBarLargeButton34"}) {
    if (QAction* a = Command(QString::fromLatin1(name))) a->setVisible(!t13);
  }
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
  if (f->Form2) f->Form2->Retranslate(LanguageSet);
  if (f->frmguangdb) f->frmguangdb->Retranslate(LanguageSet);
  if (f->frmguangpu) f->frmguangpu->Retranslate(LanguageSet);
  if (f->frm_lm) {
    f->frm_lm->Retranslate(LanguageSet);
    // Its station list is read by index, so only the shown words change.
    if (auto* stations = f->frm_lm->findChild<QComboBox*>(QStringLiteral("ComboBox1")); stations && stations->count() >= 2) {
      const bool english = ConfigPara.Language == "English";
      stations->setItemText(0, english ? QStringLiteral("main") : QStringLiteral("主"));
      stations->setItemText(1, english ? QStringLiteral("deputy") : QStringLiteral("副"));
    }
  }
  if (f->Form1) f->Form1->Retranslate(LanguageSet);
  if (f->frmggl) f->frmggl->Retranslate(LanguageSet);
  if (f->frmcsedit) f->frmcsedit->ApplyLanguage(LanguageSet);
  if (f->frmfenji) f->frmfenji->ApplyLanguage(LanguageSet);
  if (f->frmbiaoshi) f->frmbiaoshi->Retranslate(LanguageSet);
  if (f->testset) f->testset->Retranslate(LanguageSet);
  if (f->frmtiaoxu) f->frmtiaoxu->Retranslate(LanguageSet);
  if (f->frmtesttype) f->frmtesttype->Retranslate(LanguageSet, ConfigPara.Language == "English");
}

void MainWindow::SwitchLanguageTo(const char* language) {
  if (!SwitchLanguage(ConfigPara, LanguageSet, language)) {
    WriteLog("the language could not be written to KQB7100.ini", kLogSystem);
  }
  RetranslateAll();
}

void MainWindow::FormShow() {
  RetranslateAll();
  OpenSpectrometer();
  const QDateTime now = QDateTime::currentDateTime();
  panels_[4]->setText(QStringLiteral("Date：") + now.toString(QStringLiteral("yyyy-MM-dd")));
  ClockTick();
  chartReadout_ = true;
  clock_->start();
  if (displays_) displays_->SetupSpectrumChart();
  pages_->setCurrentIndex(0);
  if (label5_) label5_->clear();
  label125_->clear();

  edit27_->blockSignals(true);
  edit27_->setText(QString::number(ConfigPara.jifentime));
  edit27_->blockSignals(false);
  currentBox_->setText(QString::number(static_cast<double>(ConfigPara.testdl)));
  reverseBox_->setText(QString::number(static_cast<double>(ConfigPara.fdy)));
  if (ConfigPara.Port2 >= 1 && ConfigPara.Port2 <= cb2_->count()) cb2_->setCurrentIndex(ConfigPara.Port2 - 1);
  if (ConfigPara.TesterPort >= 1 && ConfigPara.TesterPort <= cb3_->count()) cb3_->setCurrentIndex(ConfigPara.TesterPort - 1);

  // Both stations' results sized to the position counts and cleared.
  ResizePositionArrays(ConfigPara, PositionArrays);
  for (TStationResults* r : {&PositionArrays.Main, &PositionArrays.Deputy}) {
    auto zero = [](auto& v) { std::fill(v.begin(), v.end(), typename std::decay_t<decltype(v)>::value_type{}); };
    zero(r->Retest), zero(r->Tc), zero(r->x), zero(r->y), zero(r->Leakage), zero(r->Ra), zero(r->R9), zero(r->Flux);
    zero(r->Efficacy), zero(r->BinNo), zero(r->BinName), zero(r->PhosphorState), zero(r->SortingState);
  }
  std::fill(ConfigPara.MainTested.begin(), ConfigPara.MainTested.end(), 0);
  std::fill(ConfigPara.DeputyTested.begin(), ConfigPara.DeputyTested.end(), 0);
  if (ConfigPara.zhu != 0 && maps_) maps_->FillMain();

  if (ConfigPara.tempsrc >= 0 && ConfigPara.tempsrc < sdcmList_->count()) sdcmList_->setCurrentIndex(ConfigPara.tempsrc);
  if (cie_) cie_->DrawZoomDiagram(CoordRange);
  if (displays_) ResetPictures();

  if (ConfigPara.dianyuan != 1) checkBox2_->setChecked(false);  // setChecked starts nothing
  const bool single = ConfigPara.gongwei == "单";
  if (QAction* a = Command(QStringLiteral("actbiaoshi"))) a->setVisible(!single);
  if (QAction* a = Command(QStringLiteral("dxBarLargeButton13"))) a->setVisible(!single);
  if (single) ConfigPara.fu = 0;
}

void MainWindow::closeEvent(QCloseEvent* e) {
  if (!closing_) FormClose();
  e->accept();
}

void MainWindow::FormClose() {
  closing_ = true;
  clock_->stop();
  // The job is asked to stop; its calls into the windows return at once from here on, so waiting cannot block
  // it. A job stuck in a device call is left to end by itself.
  if (host_) host_->BeginShutdown();
  int wait = closeWaitMs_;
  if (wait < 0) {
    const double w = ConfigPara.ShiJian + static_cast<double>(ConfigPara.jifentime) * std::max(1, ConfigPara.AVG) + 3000.0;
    wait = static_cast<int>(std::clamp(w, 0.0, 60000.0));  // a damaged settings file may make w any size
  }
  ShutdownJob(wait);
  try {
    if (!WriteDriverSetTypes(ConfigPara, false)) WriteLog("driver settings files could not be written", kLogSystem);
  } catch (const std::exception& ex) {
    WriteLog(ex.what(), kLogSystem);
  }
  TestBusy.store(0);
  if (quit_) quit_();
}

// ---------------------------------------------------------------------------------------------------------------
// Keys

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && w->window() == this) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_F1 || key == Qt::Key_F2 || key == Qt::Key_F3) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_F1:
      Button1Click();
      return;
    case Qt::Key_F2:
      Button5Click();
      return;
    case Qt::Key_F3:
      Button4Click();
      return;
    default:
      QMainWindow::keyPressEvent(e);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Run starters

QString MainWindow::RunModeText() const {
  switch (runMode_) {
    case RunMode::Single:
      return T(LanguageSet.TextSingleTest, "单颗测试");
    case RunMode::Sorting:
      return T(LanguageSet.TextSortingTest, "分光测试");
    case RunMode::PhosphorSupplement:
      return T(LanguageSet.TextPhosphorSupplementTest, "补粉测试");
    case RunMode::None:
      break;
  }
  return QString();
}

void MainWindow::SetRunMode(RunMode m) {
  runMode_ = m;
  panels_[1]->setText(RunModeText());
}

void MainWindow::ShowTesting() { label129_->setText(T(LanguageSet.TextTesting, "测试中,请稍候...")); }

void MainWindow::ResetPictures() {
  if (displays_) displays_->drawten(true, 0, 0);
}

void MainWindow::RefreshStationMaps() {
  if (!maps_) return;
  const bool screenShown = screen_ && screen_->isVisible();
  if (!screenShown || ConfigPara.Station == 1) {
    maps_->RefreshMainFromMainWindow();
  } else {
    maps_->RefreshDeputy();
  }
}

// The flags of the station the retest run works on, within its count, so that F3 never starts a retest run that
// measures nothing.
bool MainWindow::AnyRetestFlag() const { return AnyPositionToRetest(ConfigPara, PositionArrays); }

int MainWindow::IntegrationTimeFromBox() const {
  bool ok = false;
  const double v = edit27_->text().toDouble(&ok);
  // A box that holds no number keeps the configured time, so no starter is left half done.
  if (!ok || !std::isfinite(v) || v < 0 || v > 1e9) return ConfigPara.jifentime;
  return static_cast<int>(std::nearbyint(v));  // the default rounding mode rounds halves to even
}

bool MainWindow::StartRun(int mode, bool refresh, bool resetSequence, bool resetPictures, bool takeIntegrationTime) {
  if (!attached_) return false;
  if (JobRunning()) {
    ShowTesting();
    return false;
  }
  TestBusy.store(1);
  if (resetPictures) ResetPictures();
  if (refresh) RefreshStationMaps();
  if (resetSequence) ConfigPara.RunSequence = 0;
  if (takeIntegrationTime) ConfigPara.jifentime = IntegrationTimeFromBox();
  if (!StartJob(mode, env_)) {
    TestBusy.store(0);
    ShowTesting();
    return false;
  }
  return true;
}

void MainWindow::Button1Click() {
  label129_->clear();
  SetRunMode(RunMode::Single);
  StartRun(6, true, false, true, true);
}

void MainWindow::Button5Click() {
  label129_->clear();
  SetRunMode(RunMode::Sorting);
  StartRun(3, true, true, true, true);
}

void MainWindow::Button4Click() {
  label129_->clear();
  SetRunMode(RunMode::PhosphorSupplement);
  if (JobRunning()) {
    ShowTesting();
    return;
  }
  if (AnyRetestFlag()) {
    StartRun(5, false, false, true, true);
  } else {
    StartRun(3, true, false, true, true);
  }
}

void MainWindow::Button2Click() {
  if (JobRunning()) {
    ShowTesting();
    return;
  }
  ConfigPara.Port2 = cb2_->currentIndex() + 1;
  WriteConfigKeys(ConfigPara, {{"ComPort", "Port2"}});
  StartRun(2, false, true, true, true);
}

void MainWindow::CheckBox2Click() {
  if (!checkBox2_->isChecked()) return;  // unchecking starts nothing
  StartRun(13, false, false, false, false);
}

// ---------------------------------------------------------------------------------------------------------------
// Start frames

void MainWindow::ComPort3RxChar() {
  if (!attached_ || closing_) return;
  // While a job holds the tester port (also after a stop request cleared the busy flag) nothing is read: the
  // characters are the job's electrical reply.
  const StartFrameTake take = TakeStartFrameBesideJob(ports_.testerLine, TestBusy);
  if (!take.taken || take.frame == StartFrame::None) return;

  auto nothing = [this] {
    TestBusy.store(0);
    ports_.testerLine.ClearBuffer();
  };
  const bool screenShown = screen_ && screen_->isVisible();
  if (take.frame == StartFrame::ASW || take.frame == StartFrame::BSW) {
    // [Dian] switch swaps which list each frame means.
    const bool mainList = (take.frame == StartFrame::ASW) == (ConfigPara.switch_ == 0);
    if (JobRunning()) {
      ShowTesting();
      return;
    }
    const bool deputyFlags = screenShown && ConfigPara.Station == 2;
    std::vector<int>& flags = deputyFlags ? PositionArrays.Deputy.Retest : PositionArrays.Main.Retest;
    std::fill(flags.begin(), flags.end(), 0);
    TestBusy.store(1);
    ResetPictures();
    if (maps_) {
      if (!screenShown || mainList) {
        maps_->RefreshMainFromMainWindow();
      } else {
        maps_->RefreshDeputy();
      }
    }
    (env_.clock ? *env_.clock : CurrentClock()).SleepMs(20);
    if (!StartJob(7, env_)) ShowTesting();
    return;
  }

  ConfigPara.Station = StartFrameStation(take.frame);
  if (!checkBox1_->isChecked()) {
    label129_->clear();
    nothing();
    return;
  }
  if (runMode_ == RunMode::None) {  // no run started with a button yet
    TestBusy.store(0);
    return;
  }
  if (JobRunning()) {
    ShowTesting();
    return;
  }
  int mode = 3;
  bool refresh = true;
  if (runMode_ == RunMode::Single) {
    mode = 6;
  } else if (runMode_ == RunMode::PhosphorSupplement && AnyRetestFlag()) {
    mode = 5;
    refresh = false;
  }
  if (refresh) RefreshStationMaps();
  ResetPictures();
  (env_.clock ? *env_.clock : CurrentClock()).SleepMs(20);
  if (!StartJob(mode, env_)) ShowTesting();
}

void MainWindow::OnJobFinished() {
  const int mode = TestThread ? TestThread->Mode() : 0;
  JobRunning();  // empties TestThread once the worker is done
  DemoAfterJob(mode);
  // A start frame that arrived while the job held the port is still waiting there.
  if (!closing_ && ports_.testerLine.Connected() && ports_.testerLine.InputCount() > 0) ComPort3RxChar();
}

// Aids for the demo and for looking at the window without a screen, set by scripts/demo: KQB_DEMO_START=1 runs
// one sorting run (as F2) once the port search has ended; KQB_SCREENSHOT names a PNG file the window is grabbed
// into after every measurement run; KQB_DEMO_CLOSE=1 closes the window after the first run's picture.
void MainWindow::DemoAfterJob(int mode) {
  if (closing_) return;
  if (mode == 8 && qEnvironmentVariableIntValue("KQB_DEMO_START") == 1 && !demoStarted_) {
    demoStarted_ = true;
    QTimer::singleShot(500, this, [this] { Button5Click(); });
    return;
  }
  if (mode != 3 && mode != 5 && mode != 6) return;
  const QString shot = qEnvironmentVariable("KQB_SCREENSHOT");
  if (!shot.isEmpty()) {
    pages_->setCurrentIndex(1);  // the flow list of the run
    QImage flow = grab().toImage();
    pages_->setCurrentIndex(0);  // the last LED's spectrum and chromaticity
    QImage analysis = grab().toImage();
    QImage both(flow.width(), flow.height() + analysis.height(), QImage::Format_RGB32);
    QPainter painter(&both);
    painter.drawImage(0, 0, analysis);
    painter.drawImage(0, analysis.height(), flow);
    painter.end();
    const bool saved = both.save(shot, "PNG");
    std::fprintf(stderr, "KQB7100D: %s %s\n", saved ? "window picture written to" : "could not write",
                 shot.toLocal8Bit().constData());
  }
  if (qEnvironmentVariableIntValue("KQB_DEMO_CLOSE") == 1) QTimer::singleShot(200, this, [this] { close(); });
}

// ---------------------------------------------------------------------------------------------------------------
// Stop/reset, deletion, dialogs, test type

void MainWindow::N10Click() {
  RequestStop();
  TestBusy.store(0);
  const std::size_t n = static_cast<std::size_t>(PositionArraySize(ConfigPara));
  for (TStationResults* r : {&PositionArrays.Main, &PositionArrays.Deputy}) {
    for (std::size_t i = 0; i < n && i < r->Retest.size(); ++i) r->Retest[i] = 1;
  }
  TStationResults& m = PositionArrays.Main;
  for (std::size_t i = 0; i < n && i < m.Tc.size(); ++i) {
    m.Tc[i] = m.x[i] = m.y[i] = m.Ra[i] = m.R9[i] = m.Efficacy[i] = m.Flux[i] = m.Leakage[i] = 0;
  }
}

void MainWindow::N1Click() {
  if (!prompts_.confirm(T(LanguageSet.TextTip, "提示"), T(LanguageSet.TextDelete, "确认删除？"))) return;
  lstdata_->clear();
  ConfigPara.RunNumber = 0;
}

void MainWindow::N6Click() {
  if (!prompts_.confirm(T(LanguageSet.TextTip, "提示"), T(LanguageSet.TextDelete, "确认删除？"))) return;
  qDeleteAll(lstdata_->selectedItems());
}

void MainWindow::OpenDialog(QDialog* dialog, bool check, bool busy) {
  if (check && JobRunning()) return;  // refused silently while a job runs
  if (!dialog) return;
  if (busy) TestBusy.store(1);
  prompts_.runDialog(*dialog);
  // The dialog's own closing clears the flag; the empty forms have none, so it is cleared here when no job runs.
  if (busy && !JobRunning()) TestBusy.store(0);
}

void MainWindow::ShowModeless(QWidget* w, bool check) {
  if (check && JobRunning()) return;
  if (!w) return;
  if (!w->isVisible()) w->show();
}

void MainWindow::SaveTestTypeClick() {
  const std::filesystem::path app = AppPath();
  std::error_code ec;
  std::filesystem::create_directories(app / "testtype", ec);
  QString name;
  if (!prompts_.askTestType(name)) return;
  const std::string n = name.toStdString();
  const QString tip = T(LanguageSet.TextTip, "提示");
  if (!ValidTestTypeName(n)) {
    prompts_.warn(tip, T(LanguageSet.TextSaveNameEmpty, "名称不能为空！"));
    return;
  }
  if (std::filesystem::exists(TestTypeFolder(app, n)) &&
      !prompts_.confirm(tip, QStringLiteral("%1: %2?").arg(name, T(LanguageSet.TextSaveTestType, "保存测试类型")))) {
    return;
  }
  std::string detail;
  if (SaveTestType(app, n, ConfigPara.Port2, &detail) != TestTypeSave::Saved) {
    prompts_.warn(tip, QStringLiteral("Error：") + Q(detail));
    return;
  }
  prompts_.info(tip, T(LanguageSet.TextSaveSuccessfully, "保存成功！"));
}

void MainWindow::Edit27Change(const QString& text) {
  for (const QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
      label129_->setText(QStringLiteral("Error!"));
      edit27_->blockSignals(true);
      edit27_->clear();
      edit27_->blockSignals(false);
      return;
    }
  }
}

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
  label5_->setText(Q(FormatC("%.4f,%.4f", x, y)));
}

void MainWindow::Image1Click() {
  if (!cie_) return;
  if (outlines_) {
    outlines_ = false;
    // The picture as stored: no outlines and no point.
    if (!cie_->ReloadPicture(AppPath())) {
      prompts_.error(QStringLiteral("CIE-Std1.bmp: ") +
                     (ConfigPara.Language == "English" ? QStringLiteral("the picture cannot be read")
                                                       : QStringLiteral("图片无法读取")));
    }
    return;
  }
  outlines_ = true;
  cie_->DrawPictureOutlines();
}

void MainWindow::Image28MouseMove(int px, int py) {
  const double x = px * 0.2 / 272 + 0.3, y = (272 - py) * 0.2 / 272 + 0.3;
  label125_->setText(Q(FormatC("%.4f,%.4f", x, y)));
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
  label123_->setText(Q(FormatC("X:%6.4f Y:%6.4f", x, y)));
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
  int cx = -1, cy = -1;
  const QTreeWidgetItem* header = lstdata_->headerItem();
  for (int c = 0; c < lstdata_->columnCount(); ++c) {
    if (header->text(c) == QStringLiteral("CIE-x")) cx = c;
    if (header->text(c) == QStringLiteral("CIE-y")) cy = c;
  }
  if (cx < 0 || cy < 0) return;
  for (int i = 0; i < lstdata_->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = lstdata_->topLevelItem(i);
    const std::optional<double> x = ParseFloat(Trim(row->text(cx).toStdString()));
    const std::optional<double> y = ParseFloat(Trim(row->text(cy).toStdString()));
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
