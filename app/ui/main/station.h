// The program's composition root: the data module, the bin model, every window and the job host, created in the
// program's order and kept for the whole process.
#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "app/binning/bin_db.h"
#include "app/binning/bin_model.h"
#include "app/engine/datamodule.h"
#include "app/ui/main/qt_job_host.h"
#include "app/ui/main/window_set.h"

namespace kqb::ui {

class Station {
 public:
  // How the start-up error is shown; the default is a warning box with the given caption.
  using ErrorBox = std::function<void(const QString& caption, const QString& text)>;

  Station();
  // For tests: other loaders in place of the configuration and bin loads.
  explicit Station(DataModuleLoaders loaders);
  ~Station();

  // The data module's creation, then the windows in order and the job host; shows the main window. On a failure
  // of the data module shows the start-up error and returns false: no window is created, nothing is written.
  // Call once, after the application object exists.
  bool Start(const ErrorBox& errorBox = {}, const std::function<void(QObject*)>& created = {});

  // A later start asked for this instance: the main window comes to the front, restored when minimised.
  void ComeToFront();

  BinModel& Bins() { return bins_; }
  // The connection of the database dialogs to the bin database ("KQB7100.db" in AppPath); exists once started.
  BinDbConnection* BinDb() { return binDb_.get(); }
  AppForms* Forms() { return forms_.get(); }
  QtJobHost* Host() { return host_.get(); }

 private:
  DataModuleLoaders StationLoaders();

  BinModel bins_;
  TDataModule1 dataModule_;
  std::unique_ptr<BinDbConnection> binDb_;
  std::unique_ptr<AppForms> forms_;
  std::unique_ptr<QtJobHost> host_;
  std::unique_ptr<QObject> context_;  // receiver of the application's signals; ends with the station
};

}  // namespace kqb::ui
