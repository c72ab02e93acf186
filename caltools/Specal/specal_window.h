// Window SpecalWindow, "光谱标定": the spectral-calibration wizard, four pages over the wizard's steps.
#pragma once
#include <QWidget>

#include "caltools/Specal/wizard_model.h"

class QTabWidget;
class QPushButton;
class QRadioButton;
class QComboBox;
class QCheckBox;
class QPlainTextEdit;
class QTimer;
class QGroupBox;
class QLabel;

namespace kqb::cal {
class CalChart;
}

namespace kqb::specal {

class SpecalWindow : public QWidget {
  Q_OBJECT
 public:
  SpecalWindow(DriverCalls calls, std::filesystem::path dir, QWidget* parent = nullptr);

  WizardModel& Model() { return model_; }
  void InitWizard();
  // The import button's work once a file is chosen.
  void ImportFile(const QString& path);

  // Controls, by their names, for the tests.
  QTabWidget* pg1 = nullptr;
  QPushButton* btlast = nullptr;
  QPushButton* btnext = nullptr;
  QPushButton* BitBtn3 = nullptr;
  QLabel* Image1 = nullptr;  // the set-up picture of page 0
  QRadioButton* gp_rb[5] = {};
  QGroupBox* typeGroup = nullptr;
  QComboBox* ComboBox1 = nullptr;
  cal::CalChart* Chart1 = nullptr;
  cal::CalChart* Chart2 = nullptr;
  cal::CalChart* Chart3 = nullptr;
  QPushButton* BitBtn4 = nullptr;
  QPushButton* Button1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* BitBtn5 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPlainTextEdit* Memo2 = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Sync();
  void ShowSpectrum(cal::CalChart* chart, const ResultRecord& record);
  void Acquire(bool fromTimer);
  void Say(const std::string& text);

  WizardModel model_;
};

}  // namespace kqb::specal
