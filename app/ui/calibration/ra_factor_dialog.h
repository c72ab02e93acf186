// Window RaFactorDialog, "显指校准": the Ra factor rak = standard Ra / measured Ra, written to [Dian] rak and used by
// every later measurement at once. Created at start and kept for the whole process; the main window's Ra-calibration
// command shows it modally at any time (it starts no job and leaves TestBusy alone).
//
// Entry for the main window: SetLinks (once, at start; cfg and texts are what it uses), then exec().
#pragma once
#include <QDialog>

#include "app/ui/calibration/calibration_links.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kqb::ui {

class RaFactorDialog : public QDialog, public CalibrationLinksUser {
  Q_OBJECT
 public:
  explicit RaFactorDialog(QWidget* parent = nullptr);

  void Retranslate(const TLanguageSet& texts);

 public slots:
  void Button1Click();  // 校准: the dialog stays open
  void Button2Click();  // 取消

 public:
  QLabel* Label1;
  QLineEdit* Edit1;  // standard Ra
  QLabel* Label2;
  QLineEdit* Edit2;  // measured Ra
  QPushButton* Button1;
  QPushButton* Button2;
};

}  // namespace kqb::ui
