#include "caltools/Specal/specal_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "caltools/Specal/setup_picture.h"
#include "caltools/common/cal_chart.h"
#include "caltools/common/cal_settings.h"
#include "caltools/common/tool_window.h"

namespace kqb::specal {

namespace {
cal::CalChart* NewChart(QWidget* parent) {
  auto* c = new cal::CalChart(parent);
  c->setMinimumSize(520, 260);
  return c;
}
QLabel* Note(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  return l;
}
}  // namespace

SpecalWindow::SpecalWindow(DriverCalls calls, std::filesystem::path dir, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      model_(calls, std::move(dir)) {
  setWindowTitle("光谱标定");
  auto* root = new QVBoxLayout(this);
  pg1 = new QTabWidget(this);
  root->addWidget(pg1, 1);

  // Page 0: the spectrometer type and port.
  auto* tb1 = new QWidget;
  auto* l1 = new QVBoxLayout(tb1);
  Image1 = new QLabel(tb1);
  Image1->setObjectName("Image1");
  Image1->setPixmap(CalibrationSetupPicture(QSize(600, 150)));
  Image1->setAlignment(Qt::AlignCenter);
  l1->addWidget(Image1);
  l1->addWidget(
      Note("注：\n1.请保证光谱仪设备已正确连接到计算机并已打开电源且处于工作状态中！\n"
           "2.标准色温灯必须用指定额定电流点亮并预热！",
           tb1));
  typeGroup = new QGroupBox("光谱仪型号", tb1);
  auto* gl = new QVBoxLayout(typeGroup);
  const char* captions[5] = {"SX-D - 1024", "SX-D - 2048", "SX-B", "SX-E", "SX-A"};
  for (int i = 0; i < 5; ++i) {
    gp_rb[i] = new QRadioButton(captions[i], typeGroup);
    gp_rb[i]->setObjectName(QString("gp_rb%1").arg(i + 1));
    gl->addWidget(gp_rb[i]);
  }
  gp_rb[0]->setChecked(true);
  typeGroup->setEnabled(false);  // the type comes from the settings file
  l1->addWidget(typeGroup);
  auto* portRow = new QHBoxLayout;
  portRow->addWidget(new QLabel("串口：", tb1));
  ComboBox1 = new QComboBox(tb1);
  for (int i = 1; i <= 8; ++i) ComboBox1->addItem(QString("COM%1").arg(i));
  ComboBox1->setCurrentIndex(0);
  portRow->addWidget(ComboBox1);
  portRow->addStretch();
  l1->addLayout(portRow);
  l1->addStretch();
  pg1->addTab(tb1, "光谱型号");

  // Page 1: lamp data and acquisition.
  auto* tb2 = new QWidget;
  auto* l2 = new QVBoxLayout(tb2);
  Chart1 = NewChart(tb2);
  l2->addWidget(Chart1, 1);
  l2->addWidget(Note("注：请保证标准光源点亮并已预热30秒！", tb2));
  auto* row2 = new QHBoxLayout;
  BitBtn4 = new QPushButton("采集光谱", tb2);
  BitBtn4->setToolTip("采集光谱");
  Button1 = new QPushButton("导入定标数据", tb2);
  CheckBox1 = new QCheckBox("重复采集", tb2);
  row2->addWidget(BitBtn4);
  row2->addWidget(Button1);
  row2->addWidget(CheckBox1);
  row2->addStretch();
  l2->addLayout(row2);
  l2->addWidget(new QLabel("测试数据：", tb2));
  Memo1 = new QPlainTextEdit(tb2);
  Memo1->setReadOnly(true);
  Memo1->setMaximumHeight(90);
  l2->addWidget(Memo1);
  pg1->addTab(tb2, "参数设置");

  // Page 2: background.
  auto* tb3 = new QWidget;
  auto* l3 = new QVBoxLayout(tb3);
  l3->addWidget(Note("注：请将标准光源熄灭且时间大于30秒！", tb3));
  BitBtn5 = new QPushButton("采集背景光", tb3);
  BitBtn5->setToolTip("采集背景光");
  l3->addWidget(BitBtn5, 0, Qt::AlignLeft);
  Chart2 = NewChart(tb3);
  l3->addWidget(Chart2, 1);
  pg1->addTab(tb3, "背景光");

  // Page 3: calibration.
  auto* tb4 = new QWidget;
  auto* l4 = new QVBoxLayout(tb4);
  Chart3 = NewChart(tb4);
  l4->addWidget(Chart3, 1);
  l4->addWidget(Note("注：请保证标准光源点亮并已预热3分钟！", tb4));
  BitBtn1 = new QPushButton("光谱定标", tb4);
  BitBtn1->setToolTip("光谱定标");
  l4->addWidget(BitBtn1, 0, Qt::AlignLeft);
  l4->addWidget(new QLabel("测试数据：", tb4));
  Memo2 = new QPlainTextEdit(tb4);
  Memo2->setReadOnly(true);
  Memo2->setMaximumHeight(90);
  l4->addWidget(Memo2);
  pg1->addTab(tb4, "标定");

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btlast = new QPushButton("<<上一步", this);
  btnext = new QPushButton("下一步>>", this);
  BitBtn3 = new QPushButton("关闭(&C)", this);
  buttons->addWidget(btlast);
  buttons->addWidget(btnext);
  buttons->addWidget(BitBtn3);
  root->addLayout(buttons);

  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);

  setObjectName("Tfrmmain");
  pg1->setObjectName("pg1");
  tb1->setObjectName("tb1");
  tb2->setObjectName("tb2");
  tb3->setObjectName("tb3");
  tb4->setObjectName("tb4");
  btlast->setObjectName("btlast");
  btnext->setObjectName("btnext");
  BitBtn3->setObjectName("BitBtn3");
  ComboBox1->setObjectName("ComboBox1");
  Chart1->setObjectName("Chart1");
  Chart2->setObjectName("Chart2");
  Chart3->setObjectName("Chart3");
  BitBtn4->setObjectName("BitBtn4");
  Button1->setObjectName("Button1");
  CheckBox1->setObjectName("CheckBox1");
  Memo1->setObjectName("Memo1");
  BitBtn5->setObjectName("BitBtn5");
  BitBtn1->setObjectName("BitBtn1");
  Memo2->setObjectName("Memo2");
  Timer1->setObjectName("Timer1");

  Memo1->viewport()->installEventFilter(this);
  Memo2->viewport()->installEventFilter(this);

  connect(btnext, &QPushButton::clicked, this, [this] {
    model_.Next(ComboBox1->currentIndex());
    Sync();
  });
  connect(btlast, &QPushButton::clicked, this, [this] {
    model_.Back();
    Sync();
  });
  connect(BitBtn3, &QPushButton::clicked, this, &QWidget::close);
  connect(Button1, &QPushButton::clicked, this, [this] {
    QFileDialog dialog(this, QString(), QString::fromStdString(cal::SpecalDir().string()),
                       "光谱标定数据(gpdb.kqb) (gpdb.kqb)");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      ImportFile(dialog.selectedFiles().first());
  });
  connect(BitBtn4, &QPushButton::clicked, this, [this] { Acquire(false); });
  connect(Timer1, &QTimer::timeout, this, [this] { Acquire(true); });
  connect(BitBtn5, &QPushButton::clicked, this, [this] {
    const StepResult r = model_.Dark();
    Say(r.message);
    if (r.ran) {
      Chart2->InitChart(380, 780, 110);
      ShowSpectrum(Chart2, r.record);
    }
    Sync();
  });
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    const StepResult r = model_.Calibrate();
    if (r.ran) {
      Chart3->InitChart(380, 780, 110);
      ShowSpectrum(Chart3, r.record);
    }
    Say(r.message);
    if (!r.line.empty()) Memo2->appendPlainText(QString::fromStdString(r.line));
    Sync();
  });

  InitWizard();
}

void SpecalWindow::InitWizard() {
  model_.Init();
  gp_rb[model_.CheckedType() - 1]->setChecked(true);
  Memo1->clear();
  for (auto* c : {Chart1, Chart2, Chart3}) c->InitChart(380, 780, 110);
  Sync();
}

void SpecalWindow::Sync() {
  for (int i = 0; i < kPageCount; ++i) pg1->setTabVisible(i, i == model_.Page());
  pg1->setCurrentIndex(model_.Page());
  btlast->setEnabled(model_.BackEnabled());
  btnext->setEnabled(model_.NextEnabled());
}

void SpecalWindow::ImportFile(const QString& path) {
  const StepResult r = model_.Import(std::filesystem::path(path.toStdString()));
  Say(r.message);
}

void SpecalWindow::Acquire(bool fromTimer) {
  const StepResult r = model_.Acquire(fromTimer);
  if (!r.message.empty()) {
    Timer1->stop();
    Say(r.message);
    return;
  }
  Chart1->InitChart(380, 780, 110);
  ShowSpectrum(Chart1, r.record);
  Memo1->appendPlainText(QString::fromStdString(r.line));
  if (CheckBox1->isChecked()) {
    if (!Timer1->isActive()) Timer1->start();
  } else {
    Timer1->stop();
  }
  Sync();
}

void SpecalWindow::ShowSpectrum(cal::CalChart* chart, const ResultRecord& record) {
  const auto points = cal::RecordPlot(record);
  QStringList labels;
  for (const auto& p : points) labels << QString::number(static_cast<int>(p.x));
  chart->SetPoints(points, labels);
  const int tag = model_.Page();
  const int gauge = cal::GaugePercent(record[rr::kSaturation]);
  if (tag == 1) Chart1->Gauge()->setValue(gauge);
  if (tag == 3) Chart3->Gauge()->setValue(gauge);
}

void SpecalWindow::Say(const std::string& text) {
  if (!text.empty()) cal::ShowBox(this, QString::fromStdString(text), "提示", QMessageBox::Information);
}

void SpecalWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!e->spontaneous()) InitWizard();
}

bool SpecalWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (watched == Memo1->viewport()) Memo1->clear();
    if (watched == Memo2->viewport()) Memo2->clear();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kqb::specal
