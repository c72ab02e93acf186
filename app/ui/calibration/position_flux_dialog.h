// Window PositionFluxDialog, "光通量整排校准": the flux factor of one fixture position from a standard lamp (job mode
// 12) and the save of the settings file with its factors as a test type. Created at start and kept for the whole
// process; the main window's whole-line flux command shows it modally while no job runs, after setting TestBusy.
// Closing it (also with "取消") clears TestBusy.
//
// Entry for the main window: SetLinks (once, at start), then exec(); register it with the job host as
// SetDialog(JobDialog::PositionFlux, dialog, "RzLabel1").
#pragma once
#include <QDialog>

#include "app/ui/calibration/calibration_links.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace kqb::ui {

class PositionFluxDialog : public QDialog, public CalibrationLinksUser {
  Q_OBJECT
 public:
  explicit PositionFluxDialog(QWidget* parent = nullptr);

  void Retranslate(const TLanguageSet& texts);

 public slots:
  void Button1Click();  // 设定: starts the job
  void Button2Click();  // 取消
  void Button3Click();  // 光通量校准系数保存
  void FormClose();     // TestBusy := 0

 protected:
  void done(int result) override;

 public:
  QLabel* Label1;
  QComboBox* ComboBox1;  // station: 主, 副
  QLabel* Label2;
  QLineEdit* Edit3;  // position of the standard lamp
  QLabel* Label3;
  QLineEdit* Edit1;  // standard flux, lm
  QLabel* Label4;
  QLineEdit* Edit2;  // save name
  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QLabel* RzLabel1;  // blinking status label the job writes
  QLabel* Label5;    // the note
  QTimer* blink_;
};

}  // namespace kqb::ui
