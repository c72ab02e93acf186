#include "caltools/SpecalWave/wave_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "caltools/common/cal_chart.h"
#include "caltools/common/tool_window.h"
#include "platform/numbers.h"

namespace kqb::specalwave {

WaveWindow::WaveWindow(WaveCalls calls, std::filesystem::path dir, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      model_(calls, std::move(dir)) {
  setWindowTitle("光谱波长校准");
  auto* root = new QVBoxLayout(this);
  Chart1 = new cal::CalChart(this);
  Chart1->setMinimumSize(640, 320);
  Chart1->EnableMarker(true);
  root->addWidget(Chart1, 1);

  auto* panel = new QGridLayout;
  panel->addWidget(new QLabel("串口：", this), 0, 0);
  ComboBox1 = new QComboBox(this);
  for (int i = 1; i <= 8; ++i) ComboBox1->addItem(QString("COM%1").arg(i));
  ComboBox1->setCurrentIndex(0);
  panel->addWidget(ComboBox1, 0, 1);
  panel->addWidget(new QLabel("积分时间(ms)：", this), 0, 2);
  SpinEdit1 = new QSpinBox(this);
  SpinEdit1->setRange(1, 100000);
  SpinEdit1->setValue(300);
  panel->addWidget(SpinEdit1, 0, 3);
  bitbtn4 = new QPushButton("光谱采集", this);
  panel->addWidget(bitbtn4, 0, 4);
  CheckBox2 = new QCheckBox("重复采集", this);
  panel->addWidget(CheckBox2, 0, 5);

  panel->addWidget(new QLabel("波长：", this), 1, 0);
  Edit2 = new QLineEdit(this);
  panel->addWidget(Edit2, 1, 1);
  panel->addWidget(new QLabel("波长校准偏移(nm)：", this), 1, 2);
  Edit1 = new QLineEdit("0.0", this);
  panel->addWidget(Edit1, 1, 3);
  Button1 = new QPushButton("波长校准", this);
  panel->addWidget(Button1, 1, 4);
  BitBtn3 = new QPushButton("关闭(&C)", this);
  panel->addWidget(BitBtn3, 1, 5);

  auto* note = new QLabel(
      "此波长校准功能请在专业人员指导下进行操作！\n\n日光灯典型峰波长：404.66nm，435.83nm，546.07nm，576.96nm", this);
  note->setWordWrap(true);
  panel->addWidget(note, 2, 0, 1, 6);
  root->addLayout(panel);

  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);

  setObjectName("Tfrmmain");
  Chart1->setObjectName("Chart1");
  ComboBox1->setObjectName("ComboBox1");
  SpinEdit1->setObjectName("SpinEdit1");
  Edit2->setObjectName("Edit2");
  Edit1->setObjectName("Edit1");
  Button1->setObjectName("Button1");
  bitbtn4->setObjectName("bitbtn4");
  CheckBox2->setObjectName("CheckBox2");
  BitBtn3->setObjectName("BitBtn3");
  Timer1->setObjectName("Timer1");

  connect(bitbtn4, &QPushButton::clicked, this, &WaveWindow::Acquire);
  connect(Timer1, &QTimer::timeout, this, &WaveWindow::Acquire);
  connect(Button1, &QPushButton::clicked, this, &WaveWindow::Apply);
  connect(BitBtn3, &QPushButton::clicked, this, &QWidget::close);
  connect(Chart1, &cal::CalChart::pressed, this,
          [this](QPoint pos) { Edit2->setText(QString::fromStdString(FormatDecimal(Chart1->ValueAt(pos), 1))); });

  InitTool();
}

void WaveWindow::InitTool() {
  model_.Init();
  Chart1->InitChart(380, 580, 110);
}

void WaveWindow::Acquire() {
  const AcquireOutcome r = model_.Acquire(SpinEdit1->cleanText().toStdString(), ComboBox1->currentIndex());
  if (!r.ran) return;
  if (r.correctedTime) SpinEdit1->setValue(*r.correctedTime);
  Chart1->InitChart(380, 580, 110);
  ShowSpectrum();
  if (CheckBox2->isChecked()) {
    if (!Timer1->isActive()) Timer1->start();
  } else {
    Timer1->stop();
  }
}

void WaveWindow::ShowSpectrum() {
  const auto points = model_.Points();
  QStringList labels;
  for (const auto& p : points) labels << QString::fromStdString(FormatDecimal(p.x, 1));
  Chart1->SetPoints(points, labels);
  Chart1->Gauge()->setValue(model_.Gauge());
}

void WaveWindow::Apply() {
  const BoxMessage m = model_.Apply(Edit1->text().toStdString());
  cal::ShowBox(this, QString::fromStdString(m.text), QString::fromStdString(m.caption), QMessageBox::Warning);
}

void WaveWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!e->spontaneous()) InitTool();
}

}  // namespace kqb::specalwave
