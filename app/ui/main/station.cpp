#include "app/ui/main/station.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "app/engine/calibration_jobs.h"
#include "app/engine/config.h"
#include "app/engine/log.h"
#include "app/engine/power_supply.h"
#include "app/engine/sdcm.h"

namespace kqb::ui {

Station::Station() : dataModule_(SdcmTable, StationLoaders()) {}

Station::Station(DataModuleLoaders loaders) : dataModule_(SdcmTable, std::move(loaders)) {}

Station::~Station() {
  context_.reset();
  if (host_) host_->BeginShutdown();
  forms_.reset();  // the main window ends a job still running; the host, already shut down, outlives it
  host_.reset();
  binDb_.reset();  // after the windows that use it
}

DataModuleLoaders Station::StationLoaders() {
  DataModuleLoaders l;
  l.loadConfig = [] { LoadConfig(ConfigPara); };
  l.loadBins = [this](const std::filesystem::path& path) {
    bins_.LoadBinsFromIni(path, BinOptions{ConfigPara.tempdb});
    // What the load wants the operator to know goes to the system log; at start-up no box shows a load's success.
    for (const BinLoadIssue& issue : bins_.LastLoadReport()) WriteLog(issue.text, kLogSystem);
  };
  l.loadRejectBins = [this] { bins_.LoadRejectBins(); };
  l.spectrometerType = [] { return ConfigPara.Port2; };
  l.setDeviceNumber = [](int n) { ConfigPara.DeviceNumber = n; };
  return l;
}

bool Station::Start(const ErrorBox& errorBox, const std::function<void(QObject*)>& created) {
  if (!dataModule_.DataModuleCreate()) {
    const StartupErrorBox box = StartupErrorText(dataModule_.FailureMessage());
    const QString caption = QString::fromStdString(box.caption), text = QString::fromStdString(box.text);
    if (errorBox) {
      errorBox(caption, text);
    } else {
      QMessageBox::warning(nullptr, caption, text);
    }
    return false;
  }
  // The bodies of the test-conditions job (mode 9) and the calibration jobs (modes 10 to 12).
  InstallTestConditionsJob();
  InstallCalibrationJobs();
  forms_ = std::make_unique<AppForms>();
  CreateForms(*forms_, created);
  host_ = std::make_unique<QtJobHost>(forms_->mainWindow, forms_->secondScreen);
  host_->SetEnglish(ConfigPara.Language == "English");
  MainWiring wiring;
  wiring.bins = &bins_;
  wiring.host = host_.get();
  wiring.forms = forms_.get();
  // The two database dialogs work on the program's bin model and its one database connection, opened when first
  // used; no command shows them.
  binDb_ = std::make_unique<BinDbConnection>(DefaultBinDatabaseFile());
  forms_->databaseBins->Attach({&bins_, &ConfigPara, binDb_.get()});
  forms_->targetBinEditor->Attach({&bins_, &ConfigPara, binDb_.get(), {}});
  forms_->mainWindow->Attach(wiring);  // the main window's first job, the port search, starts here
  // Once the program begins to end no job call touches a window.
  context_ = std::make_unique<QObject>();
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, context_.get(), [this] {
    if (host_) host_->BeginShutdown();
  });
  forms_->mainWindow->show();
  return true;
}

void Station::ComeToFront() {
  if (!forms_ || !forms_->mainWindow) return;
  QMainWindow* w = forms_->mainWindow;
  if (w->isMinimized()) w->showNormal();
  w->raise();
  w->activateWindow();
}

}  // namespace kqb::ui
