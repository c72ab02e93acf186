// Window ColourCalibrationDialog, "光谱仪颜色校准": the colour calibration against a standard lamp of known x, y (job
// mode 11). Created at start and kept for the whole process; the main window's spectral-calibration command shows it
// modally while no job runs, after setting TestBusy. Closing it clears TestBusy.
//
// Entry for the main window: SetLinks (once, at start), then exec(); register it with the job host as
// SetDialog(JobDialog::ColourCalibration, dialog, "stinfo").
#pragma once
#include <QDialog>

#include "app/ui/calibration/calibration_links.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kqb::ui {

class ColourCalibrationDialog : public QDialog, public CalibrationLinksUser {
  Q_OBJECT
 public:
  explicit ColourCalibrationDialog(QWidget* parent = nullptr);

  void Retranslate(const TLanguageSet& texts);

 public slots:
  void Button6Click();  // 校准
  void FormClose();     // TestBusy := 0

 protected:
  void done(int result) override;

 public:
  QGroupBox* GroupBox1;  // 标准灯标准值
  QLabel* Label1;
  QLineEdit* Edit5;  // x
  QLabel* Label2;
  QLineEdit* Edit6;  // y
  QPushButton* Button6;
  QLabel* stinfo;  // status label the job writes
};

}  // namespace kqb::ui
