// The main window's runs: wiring the job host and the boards, the port search, show and close, the run starters
// (buttons, F1 to F3, the leakage box) and the tester board's start frames.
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

#include "app/binning/bin_model.h"
#include "app/engine/acquisition.h"
#include "app/engine/log.h"
#include "app/engine/power_supply.h"
#include "app/ui/charts/cie_diagram.h"
#include "app/ui/charts/sdcm_view.h"
#include "app/ui/charts/spectrum_chart.h"
#include "app/ui/common/language_text.h"
#include "app/ui/main/demo_aids.h"
#include "app/ui/main/main_window_text.h"
#include "app/ui/main/position_maps.h"
#include "app/ui/main/qt_job_host.h"
#include "app/ui/main/result_handler.h"
#include "app/ui/main/window_set.h"
#include "platform/numbers.h"

namespace kqb::ui {

namespace {

BinModel& EmptyBins() {
  static BinModel empty;
  return empty;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Wiring, show, close

void MainWindow::Attach(const MainWiring& w) {
  if (attached_) return;
  attached_ = true;
  wiring_ = w;
  screen_ = w.screen ? w.screen : (w.forms ? w.forms->secondScreen : nullptr);
  mapWindow_ = w.mapWindow ? w.mapWindow : (w.forms ? w.forms->stationMaps : nullptr);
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
  pictureTabs_->insertTab(1, cie_->Zoom(), LangText(&TLanguageSet::TextCIE1931EnlargedView));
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
  connect(cie_->Zoom(), &ImageView::mousePressed, this,
          [this](Qt::MouseButton b, QPoint p) { Image25MouseDown(b, p.x(), p.y()); });
  connect(cie_->Zoom(), &ImageView::mouseMoved, this, [this](QPoint p) { Image25MouseMove(p.x(), p.y()); });
  connect(cie_->Zoom(), &ImageView::mouseReleased, this,
          [this](Qt::MouseButton b, QPoint p) { Image25MouseUp(b, p.x(), p.y()); });

  maps_ = std::make_unique<PositionMaps>(mapWindow_.data(), screen_.data(), &ConfigPara, &PositionArrays);
  if (mapWindow_)
    mapWindow_->SetStopRequest([] {
      RequestStop();
      TestBusy.store(0);
    });
  mainFlow_ = std::make_unique<ModelFlowList>(lstdata_->Model());
  if (screen_) deputyFlow_ = std::make_unique<ModelFlowList>(screen_->lstdata()->Model());
  displays_ = std::make_unique<ResultDisplays>(*cie_, *sdcm_, *chart_, *energyBar_, ConfigPara);
  ResultHandler::Hooks hooks;
  hooks.mainList = mainFlow_.get();
  hooks.deputyList = deputyFlow_.get();
  hooks.secondScreenVisible = [this] { return screen_ && screen_->isVisible(); };
  hooks.updateMainMap = [this](int p, int l, int b, int s, const std::string& n) {
    maps_->UpdateMainMapCell(p, l, b, s, n);
  };
  hooks.updateDeputyMap = [this](int p, int l, int b, int s, const std::string& n) {
    maps_->UpdateDeputyMapCell(p, l, b, s, n);
  };
  // [Dian] powerrate, parsed again only when the settings file changed.
  auto powerRate = std::make_shared<ParsedFile<double>>();
  hooks.opticalPowerFromSpectrum = [powerRate] {
    const double rate = powerRate->Get(AppPath() / ConfigFileName(ConfigFile::Main), ReadPowerRate);
    return OpticalPowerFromSpectrum(ConfigPara, rate);
  };
  hooks.showError = [this](const QString& text) { prompts_.warn(LangText(&TLanguageSet::TextTip), text); };
  handler_ =
      std::make_unique<ResultHandler>(ConfigPara, PositionArrays, bins, displays_.get(), BindTestMsg(*TestMsg), hooks);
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
  if (HasOpeningStep(type)) {
    const int r = opener_ ? opener_(type) : kDeviceNotAvailable;
    if (LinkedOpenFailed(type, r))
      prompts_.warn(LangText(&TLanguageSet::TextTip), LangText(&TLanguageSet::TextSpectrumReadFailed));
  }
  const bool t13 = type == 13;
  for (const char* name : {"dxBarLargeButton11", "dxBarLargeButton5", "dxBarLargeButton34"}) {
    if (QAction* a = Command(QString::fromLatin1(name))) a->setVisible(!t13);
  }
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
  // One decimal, as the test-conditions dialog writes these boxes when it closes.
  currentBox_->setText(QString::fromStdString(FormatDecimal(static_cast<double>(ConfigPara.testdl), 1)));
  reverseBox_->setText(QString::fromStdString(FormatDecimal(static_cast<double>(ConfigPara.fdy), 1)));
  if (ConfigPara.Port2 >= 1 && ConfigPara.Port2 <= cb2_->count()) cb2_->setCurrentIndex(ConfigPara.Port2 - 1);
  if (ConfigPara.TesterPort >= 1 && ConfigPara.TesterPort <= cb3_->count())
    cb3_->setCurrentIndex(ConfigPara.TesterPort - 1);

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

  if (ConfigPara.tempsrc >= 0 && ConfigPara.tempsrc < sdcmList_->count())
    sdcmList_->setCurrentIndex(ConfigPara.tempsrc);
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
  // it. It uses the window's ports and boards: the window waits until it has finished its position and ended,
  // and says so meanwhile. Only then is the configuration the window's alone again.
  if (host_) host_->BeginShutdown();
  if (JobRunning()) {
    label129_->setText(LangText(&TLanguageSet::TextClosing));
    ShutdownJob([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5); });
  }
  try {
    if (!WriteDriverSetTypes(ConfigPara, false)) WriteLog("driver settings files could not be written", kLogSystem);
  } catch (const std::exception& ex) {
    WriteLog(ex.what(), kLogSystem);
  }
  TestBusy.store(0);
  if (quit_) quit_();
}

// ---------------------------------------------------------------------------------------------------------------
// Run starters

QString MainWindow::RunModeText() const {
  switch (runMode_) {
    case RunMode::Single: return LangText(&TLanguageSet::TextSingleTest);
    case RunMode::Sorting: return LangText(&TLanguageSet::TextSortingTest);
    case RunMode::PhosphorSupplement: return LangText(&TLanguageSet::TextPhosphorSupplementTest);
    case RunMode::None: break;
  }
  return QString();
}

void MainWindow::SetRunMode(RunMode m) {
  runMode_ = m;
  panels_[1]->setText(RunModeText());
}

void MainWindow::ShowTesting() { label129_->setText(LangText(&TLanguageSet::TextTesting)); }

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
  if (!closing_ && demo_) demo_->AfterJob(mode);
  // A start frame that arrived while the job held the port is still waiting there.
  if (!closing_ && ports_.testerLine.Connected() && ports_.testerLine.InputCount() > 0) ComPort3RxChar();
}

}  // namespace kqb::ui
