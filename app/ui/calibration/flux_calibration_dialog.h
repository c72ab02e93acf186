// Window FluxCalibrationDialog, "光通量/光强定标": the flux calibration against a standard lamp (job mode 10). Created
// at start and kept for the whole process; the main window's flux-calibration command shows it modally while no job
// runs, after setting TestBusy. Closing it clears TestBusy. The job is app/engine/calibration_jobs.h.
//
// Entry for the main window: SetLinks (once, at start), then exec(); register it with the job host as
// SetDialog(JobDialog::FluxCalibration, dialog, "") so the job can close it.
#pragma once
#include <QDialog>

#include "app/ui/calibration/calibration_links.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kqb::ui {

class FluxCalibrationDialog : public QDialog, public CalibrationLinksUser {
  Q_OBJECT
 public:
  explicit FluxCalibrationDialog(QWidget* parent = nullptr);

  void Retranslate(const TLanguageSet& texts);

 public slots:
  void FormShow();      // Edit5 := the main window's integration time
  void BitBtn1Click();  // 光通量定标
  void FormClose();     // TestBusy := 0

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int result) override;  // every way of closing runs FormClose

 public:
  QGroupBox* GroupBox1;  // 光谱法定标光通量
  QLabel* Label1;
  QLineEdit* Edit4;  // standard value, lm
  QLabel* Label2;
  QLineEdit* Edit5;  // integration time, ms (shown, not editable)
  QPushButton* BitBtn1;
};

}  // namespace kqb::ui
