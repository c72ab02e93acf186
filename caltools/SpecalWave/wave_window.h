// Window WaveWindow, "光谱波长校准": the wavelength-offset tool, spectrum chart, clicked wavelength and the offset
// applied to "Sensitive.txt".
#pragma once
#include <QWidget>

#include "caltools/SpecalWave/wave_model.h"

class QComboBox;
class QSpinBox;
class QLineEdit;
class QPushButton;
class QCheckBox;
class QTimer;

namespace kqb::cal {
class CalChart;
}

namespace kqb::specalwave {

class WaveWindow : public QWidget {
  Q_OBJECT
 public:
  WaveWindow(WaveCalls calls, std::filesystem::path dir, QWidget* parent = nullptr);

  WaveModel& Model() { return model_; }
  void InitTool();
  void Acquire();

  cal::CalChart* Chart1 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QSpinBox* SpinEdit1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* bitbtn4 = nullptr;
  QCheckBox* CheckBox2 = nullptr;
  QPushButton* BitBtn3 = nullptr;
  QTimer* Timer1 = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void ShowSpectrum();
  void Apply();

  WaveModel model_;
};

}  // namespace kqb::specalwave
