// Window OpticalPowerDialog, "光功率定标": the optical-power factor from the last spectrum and a source of known power,
// written to [dian] powerrate (the optical power re-reads it at every call). Created at start and kept for the
// whole process; the main window's optical-power command shows it modally at any time (it starts no job and
// leaves TestBusy alone).
//
// Entry for the main window: SetLinks (once, at start; cfg, texts and integrationTimeBox are what it uses), then
// exec().
#pragma once
#include <QDialog>

#include "app/ui/calibration/calibration_links.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kqb::ui {

class OpticalPowerDialog : public QDialog, public CalibrationLinksUser {
  Q_OBJECT
 public:
  explicit OpticalPowerDialog(QWidget* parent = nullptr);

  void Retranslate(const TLanguageSet& texts);

 public slots:
  void FormShow();        // Edit3 := the main window's integration time (shown only)
  void RzButton1Click();  // 定标确认
  void RzButton2Click();  // 退出

 protected:
  void showEvent(QShowEvent* e) override;

 public:
  QLabel* Label1;
  QLineEdit* Edit1;  // standard power, mW
  QLineEdit* Edit2;  // unit box "mw"
  QLabel* Label2;
  QLineEdit* Edit3;  // integration time, ms
  QLineEdit* Edit4;  // unit box "ms"
  QPushButton* RzButton1;
  QPushButton* RzButton2;
};

}  // namespace kqb::ui
