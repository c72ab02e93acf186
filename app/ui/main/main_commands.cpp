// The main window's commands: the actions of the quick bar, the menus and the pop-up, the dialogs they open and
// wire to this window, the keys, stop/reset, deletion and the test-type save.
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
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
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
#include <cstdio>
#include <filesystem>
#include "app/ui/main/flow_list_model.h"

#include "app/binning/bin_model.h"
#include "app/engine/acquisition.h"
#include "app/engine/log.h"
#include "app/engine/product_types.h"
#include "app/ui/charts/cie_diagram.h"
#include "app/ui/common/language_text.h"
#include "app/ui/main/main_window_text.h"
#include "app/ui/main/position_maps.h"
#include "app/ui/main/qt_job_host.h"
#include "app/ui/main/result_handler.h"
#include "app/ui/main/window_set.h"
#include "platform/paths.h"

namespace kqb::ui {

namespace {

// The flux calibration's picture: a lit lamp with its rays (a check mark would read as "done").
QIcon FluxCalibrationIcon() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(200, 140, 0), 2));
  for (int i = 0; i < 8; ++i) {
    const double a = i * 3.14159265358979 / 4;
    p.drawLine(QPointF(16 + 10 * std::cos(a), 14 + 10 * std::sin(a)),
               QPointF(16 + 14 * std::cos(a), 14 + 14 * std::sin(a)));
  }
  p.setPen(QPen(QColor(120, 90, 0), 1));
  p.setBrush(QColor(255, 215, 40));
  p.drawEllipse(QPointF(16, 14), 7, 7);
  p.setBrush(QColor(110, 110, 110));
  p.drawRect(QRectF(13, 22, 6, 6));
  return QIcon(pm);
}

}  // namespace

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
  connect(testSet, &QAction::triggered, this,
          [this] { OpenDialog(wiring_.forms ? wiring_.forms->testSettings : nullptr, true, true); });
  QAction* sortSet = AddCommand("dxBarLargeButton12", nullptr);
  connect(sortSet, &QAction::triggered, this,
          [this] { OpenDialog(wiring_.forms ? wiring_.forms->sortingEditor : nullptr, true, true); });
  QAction* mapView = AddCommand("dxBarLargeButton32", nullptr);
  connect(mapView, &QAction::triggered, this, [this] { ShowModeless(mapWindow_, false); });
  QAction* dual = AddCommand("dxBarLargeButton13", nullptr);
  connect(dual, &QAction::triggered, this, [this] { ShowModeless(screen_, true); });
  QAction* fluxCal = AddCommand("dxBarLargeButton11", nullptr);
  connect(fluxCal, &QAction::triggered, this,
          [this] { OpenDialog(wiring_.forms ? wiring_.forms->fluxCalibration : nullptr, true, true); });
  QAction* specCal = AddCommand("dxBarLargeButton5", nullptr);
  connect(specCal, &QAction::triggered, this,
          [this] { OpenDialog(wiring_.forms ? wiring_.forms->colourCalibration : nullptr, true, true); });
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
  connect(target, &QAction::triggered, this,
          [this] { OpenDialog(wiring_.forms ? wiring_.forms->grading : nullptr, true, true); });
  QAction* ident = AddCommand("N12", nullptr);
  connect(ident, &QAction::triggered, this,
          [this] { OpenDialog(wiring_.forms ? wiring_.forms->identification : nullptr, false, false); });
  QAction* conditions = AddCommand("Button11", nullptr);
  connect(conditions, &QAction::triggered, this,
          [this] { OpenDialog(wiring_.forms ? wiring_.forms->testConditions : nullptr, true, true); });
  connect(button11_, &QPushButton::clicked, conditions, &QAction::trigger);
  QAction* specTest = AddCommand("mnButton2", &MainWindow::Button2Click);
  QAction* sortTest = AddCommand("mnButton5", &MainWindow::Button5Click);
  QAction* phosTest = AddCommand("mnButton4", &MainWindow::Button4Click);
  QAction* singleTest = AddCommand("mnButton1", &MainWindow::Button1Click);
  QAction* lightOrder = AddCommand("dxBarLargeButton25", nullptr);
  connect(lightOrder, &QAction::triggered, this,
          [this] { OpenDialog(wiring_.forms ? wiring_.forms->lightingOrder : nullptr, true, false); });
  QAction* raCal = AddCommand("dxBarLargeButton31", nullptr);
  connect(raCal, &QAction::triggered, this,
          [this] { OpenDialog(wiring_.forms ? wiring_.forms->raFactor : nullptr, false, false); });
  QAction* lineFlux = AddCommand("dxBarLargeButton33", nullptr);
  connect(lineFlux, &QAction::triggered, this,
          [this] { OpenDialog(wiring_.forms ? wiring_.forms->positionFlux : nullptr, true, true); });
  QAction* powerCal = AddCommand("dxBarLargeButton34", nullptr);
  connect(powerCal, &QAction::triggered, this,
          [this] { OpenDialog(wiring_.forms ? wiring_.forms->opticalPower : nullptr, false, false); });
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
  const std::pair<QAction*, QStyle::StandardPixmap> quick[] = {{testSet, QStyle::SP_FileDialogDetailedView},
                                                               {sortSet, QStyle::SP_FileDialogListView},
                                                               {mapView, QStyle::SP_FileDialogContentsView},
                                                               {dual, QStyle::SP_DesktopIcon},
                                                               {fluxCal, QStyle::SP_CustomBase},
                                                               {specCal, QStyle::SP_BrowserReload},
                                                               {exportMain, QStyle::SP_DialogSaveButton},
                                                               {exportDeputy, QStyle::SP_DriveFDIcon}};
  for (const auto& [a, pixmap] : quick) {
    a->setIcon(a == fluxCal ? FluxCalibrationIcon() : style()->standardIcon(pixmap));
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

void MainWindow::WireForms() {
  AppForms* f = wiring_.forms;
  if (!f) return;
  QtJobHost* host = host_;
  auto status = [this](const QString& t) { label129_->setText(t); };

  if (f->testConditions) {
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
    f->testConditions->SetLinks(std::move(l));
    host->SetDialog(JobDialog::TestConditions, f->testConditions, QString());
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
  if (f->fluxCalibration) {
    f->fluxCalibration->SetLinks(calibration());
    host->SetDialog(JobDialog::FluxCalibration, f->fluxCalibration, QString());
  }
  if (f->colourCalibration) {
    f->colourCalibration->SetLinks(calibration());
    host->SetDialog(JobDialog::ColourCalibration, f->colourCalibration, QStringLiteral("stinfo"));
  }
  if (f->positionFlux) {
    f->positionFlux->SetLinks(calibration());
    host->SetDialog(JobDialog::PositionFlux, f->positionFlux, QStringLiteral("RzLabel1"));
  }
  if (f->raFactor) f->raFactor->SetLinks(calibration());
  if (f->opticalPower) f->opticalPower->SetLinks(calibration());

  if (f->testSettings) {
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
    f->testSettings->SetWiring(std::move(tw));
  }
  if (f->lightingOrder) f->lightingOrder->SetBoards(boards_.get());
  if (f->testTypeName) {
    prompts_.askTestType = [d = QPointer<TestTypeNameDialog>(f->testTypeName)](QString& name) {
      return d && d->AskName(name);
    };
  }
  if (f->exchangeFormat) f->exchangeFormat->Attach(&ConfigPara, &LanguageSet);
  if (f->sortingEditor) f->sortingEditor->Attach({wiring_.bins, &ConfigPara, f->exchangeFormat, &LanguageSet});
  if (f->grading) {
    GradingDialog::Wiring fw;
    fw.bins = wiring_.bins;
    fw.cfg = &ConfigPara;
    fw.range = &CoordRange;
    fw.lang = &LanguageSet;
    fw.flowPoints = [this] { return FlowListChromaticity(&lstdata_->Model()); };
    fw.flowRevision = [this] { return lstdata_->Model().Revision(); };
    fw.redrawZoom = [this](TCoordRange& r) {
      if (cie_) cie_->DrawZoomDiagram(r);
    };
    fw.openEditor = [this] {
      if (wiring_.forms && wiring_.forms->sortingEditor) wiring_.forms->sortingEditor->Execute(false);
    };
    f->grading->Attach(std::move(fw));
  }
  if (screen_) {
    // The second screen's pop-up: the same dialogs as the main window's commands, refused while a job runs.
    connect(screen_, &SecondScreenWindow::phosphorSettingsRequested, this,
            [this] { OpenDialog(wiring_.forms ? wiring_.forms->testSettings : nullptr, true, true); });
    connect(screen_, &SecondScreenWindow::sortingSettingsRequested, this,
            [this] { OpenDialog(wiring_.forms ? wiring_.forms->sortingEditor : nullptr, true, true); });
    connect(screen_, &SecondScreenWindow::targetingSettingsRequested, this,
            [this] { OpenDialog(wiring_.forms ? wiring_.forms->grading : nullptr, true, true); });
  }
  if (f->report) {
    connect(this, &MainWindow::mainFlowListExportRequested, this, [this] { ExportFlowList(false); });
    connect(this, &MainWindow::deputyFlowListExportRequested, this, [this] { ExportFlowList(true); });
    connect(this, &MainWindow::reportRequested, this, [this] { OutputReport(); });
  }
}

void MainWindow::ExportFlowList(bool deputy) {
  AppForms* f = wiring_.forms;
  if (!f || !f->report) return;
  const FlowListView* list = deputy ? (screen_ ? screen_->lstdata() : nullptr) : lstdata_;
  if (!list) return;
  f->report->ExportFlowList(list->Model(), JobRunning(), this);
}

void MainWindow::OutputReport() {
  AppForms* f = wiring_.forms;
  if (!f || !f->report || !handler_) return;
  const QImage picture = cie_ ? cie_->Picture()->Image() : QImage();
  ReportInputs in = ReportInputsFrom(BiaoShi, handler_->LastResult(), ConfigPara, picture);
  if (lstdata_) in.flowList = FlowListTableOf(lstdata_->Model());
  f->report->N13Click(in, ConfigPara.Language, this);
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
    case Qt::Key_F1: Button1Click(); return;
    case Qt::Key_F2: Button5Click(); return;
    case Qt::Key_F3: Button4Click(); return;
    default: QMainWindow::keyPressEvent(e);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Stop/reset, deletion, dialogs, test type

void MainWindow::N10Click() {
  // A run in a long device call notices the request only after it; the status says at once that it stops.
  if (JobRunning()) label129_->setText(LangText(&TLanguageSet::TextTestStopped));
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
  if (!prompts_.confirm(LangText(&TLanguageSet::TextTip), LangText(&TLanguageSet::TextDelete))) return;
  lstdata_->clear();
  ConfigPara.RunNumber = 0;
}

void MainWindow::N6Click() {
  if (!prompts_.confirm(LangText(&TLanguageSet::TextTip), LangText(&TLanguageSet::TextDelete))) return;
  lstdata_->RemoveSelectedRows();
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
  const QString tip = LangText(&TLanguageSet::TextTip);
  if (!IsSafeTestTypeName(n)) {
    if (n.empty() || ConfigPara.Language != "English")
      prompts_.warn(tip, n.empty() ? T(LanguageSet.TextSaveNameEmpty, "名称不能为空！")
                                   : QStringLiteral("名称不能是.或..，也不能含有/或\\"));
    else prompts_.warn(tip, QStringLiteral("the name cannot be . or .. or hold / or \\"));
    return;
  }
  if (std::filesystem::exists(TestTypeRoot(app) / std::filesystem::path(n)) &&
      !prompts_.confirm(tip, QStringLiteral("%1: %2?").arg(name, LangText(&TLanguageSet::TextSaveTestType)))) {
    return;
  }
  std::string detail;
  if (SaveTestType(app, n, ConfigPara.Port2, &detail) != TestTypeResult::Done) {
    prompts_.warn(tip, QStringLiteral("Error：") + Q(detail));
    return;
  }
  prompts_.info(tip, LangText(&TLanguageSet::TextSaveSuccessfully));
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

}  // namespace kqb::ui
