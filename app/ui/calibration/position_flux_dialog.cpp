#include "app/ui/calibration/position_flux_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/engine/calibration_jobs.h"
#include "app/engine/measurement_job.h"
#include "app/ui/common/language_text.h"
#include "platform/numbers.h"

namespace kqb::ui {

PositionFluxDialog::PositionFluxDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frm_lm"));
  setWindowTitle(QStringLiteral("光通量整排校准"));
  auto* top = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  Label1 = new QLabel(QStringLiteral("测试工位："), this);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->addItems({QStringLiteral("主"), QStringLiteral("副")});
  ComboBox1->setCurrentIndex(0);
  Label2 = new QLabel(QStringLiteral("标准灯位置："), this);
  Edit3 = new QLineEdit(QStringLiteral("1"), this);
  Edit3->setObjectName(QStringLiteral("Edit3"));
  Label3 = new QLabel(QStringLiteral("光通量标准值："), this);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Label4 = new QLabel(QStringLiteral("保存文件名："), this);
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(ComboBox1, 0, 1);
  grid->addWidget(Label2, 1, 0);
  grid->addWidget(Edit3, 1, 1);
  grid->addWidget(Label3, 2, 0);
  grid->addWidget(Edit1, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("lm"), this), 2, 2);
  grid->addWidget(Label4, 3, 0);
  grid->addWidget(Edit2, 3, 1);
  top->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  Button1 = new QPushButton(QStringLiteral("设定"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("取消"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button3 = new QPushButton(QStringLiteral("光通量校准系数保存"), this);
  Button3->setObjectName(QStringLiteral("Button3"));
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  buttons->addWidget(Button3);
  top->addLayout(buttons);
  RzLabel1 = new QLabel(QStringLiteral("测试空闲！"), this);
  RzLabel1->setObjectName(QStringLiteral("RzLabel1"));
  top->addWidget(RzLabel1);
  Label5 = new QLabel(QStringLiteral("注意：1、校准时需保证光谱能量比在设定的范围内并已调整好点亮顺序。\n"
                                     "2、校准过程中请勿将夹具抽出。"),
                      this);
  Label5->setObjectName(QStringLiteral("Label5"));
  top->addWidget(Label5);
  top->setSizeConstraint(QLayout::SetFixedSize);  // the window cannot be resized

  // The status label blinks: its text shows and hides every half second, keeping its place.
  QSizePolicy keep = RzLabel1->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  RzLabel1->setSizePolicy(keep);
  blink_ = new QTimer(this);
  blink_->setInterval(500);
  connect(blink_, &QTimer::timeout, this, [this] { RzLabel1->setVisible(!RzLabel1->isVisible()); });
  blink_->start();

  connect(Button1, &QPushButton::clicked, this, &PositionFluxDialog::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &PositionFluxDialog::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &PositionFluxDialog::Button3Click);
}

void PositionFluxDialog::Retranslate(const TLanguageSet& t) {
  // The idle status the form shows before any job: the table's idle text in English.
  static const QString englishIdle = [] {
    TLanguageSet english;
    english.LoadEnglishTexts();
    return QString::fromStdString(english.TextTestIdle);
  }();
  if (RzLabel1->text() == QStringLiteral("测试空闲！") || RzLabel1->text() == englishIdle)
    RzLabel1->setText(HoldsEnglishTexts(t) ? englishIdle : QStringLiteral("测试空闲！"));
  setWindowTitle(Caption(t, t.TextWholeLineLumenCalibration, "光通量整排校准"));
  Label1->setText(Caption(t, t.TextTestStation, "测试工位："));
  Label2->setText(Caption(t, t.TextReferenceStandardPosition, "标准灯位置："));
  Label3->setText(Caption(t, t.TextFluxLm, "光通量标准值："));
  Label4->setText(Caption(t, t.TextSaveFileName, "保存文件名："));
  Button1->setText(Caption(t, t.TextSet, "设定"));
  Button3->setText(Caption(t, t.TextSaveFluxFactors, "光通量校准系数保存"));
  Button2->setText(Caption(t, t.TextCancel, "取消"));
  if (!t.TextCalibrationNote.empty()) {
    // The note's two points on two lines.
    QString note = QString::fromStdString(t.TextCalibrationNote);
    const int second = note.indexOf(QStringLiteral("2、"));
    if (second > 0) note.insert(second, QLatin1Char('\n'));
    else note.replace(QStringLiteral(" 2. "), QStringLiteral("\n2. "));
    Label5->setText(note);
  }
}

void PositionFluxDialog::Button1Click() {
  const TLanguageSet& t = Texts();
  const std::string flux(Trim(Edit1->text().toStdString())), position(Trim(Edit3->text().toStdString()));
  if (flux.empty()) {
    Tip(this, LangText(t, &TLanguageSet::TextStdFluxEmpty));
    return;
  }
  if (position.empty()) {
    Tip(this, LangText(t, &TLanguageSet::TextLightPositionEmpty));
    return;
  }
  const std::optional<long long> p = ParseInt(position);
  const std::optional<double> standard = ParseFloat(flux);
  if (!p) {
    Error(this, QStringLiteral("'%1' is not a valid integer value").arg(QString::fromStdString(position)));
    return;
  }
  if (!standard) {
    Error(this, QStringLiteral("'%1' is not a valid floating point value").arg(QString::fromStdString(flux)));
    return;
  }
  const int station = ComboBox1->currentIndex() == 0 ? 1 : 2;
  // A factor is only taken for a position of the chosen station and from a standard that has light.
  const bool english = Cfg().Language == "English";
  if (!PositionOfStation(Cfg(), station, static_cast<int>(*p))) {
    const int count = std::min(StationPositionCount(Cfg(), station), PositionArraySize(Cfg()));
    Tip(this, (english ? QStringLiteral("lightening position must be from 1 to %1")
                       : QStringLiteral("点亮位置必须在1到%1之间"))
                  .arg(count));
    return;
  }
  if (!(*standard > 0)) {
    Tip(this, english ? QStringLiteral("lumen of reference standard must be greater than 0")
                      : QStringLiteral("标准光通量值必须大于0"));
    return;
  }
  Cfg().LmCalPosition = static_cast<int>(*p);
  Cfg().LmCalStandard = *standard;
  Cfg().LmCalStation = station;
  const QString testing = LangText(t, &TLanguageSet::TextTesting);
  RzLabel1->setText(testing);
  if (JobIsRunning()) return;
  TestBusy.store(1);
  if (!Start(12)) TestBusy.store(0);  // no job runs to clear it: start frames are taken again
}

void PositionFluxDialog::Button2Click() { close(); }

void PositionFluxDialog::Button3Click() {
  const TLanguageSet& t = Texts();
  const std::string name = Edit2->text().toStdString();
  std::string detail;
  switch (SaveFluxFactors(AppFolder(), name, &detail)) {
    case FluxFactorSave::EmptyName: Tip(this, LangText(t, &TLanguageSet::TextSaveNameEmpty)); return;
    case FluxFactorSave::BadName:
      Tip(this, Cfg().Language == "English" ? QStringLiteral("save file name cannot be . or .. or hold / or \\")
                                            : QStringLiteral("保存文件名不能是.或..，也不能含有/或\\"));
      return;
    case FluxFactorSave::CopyFailed: Error(this, QString::fromStdString(detail)); return;
    case FluxFactorSave::Saved:
      Info(this, LangText(t, &TLanguageSet::TextSaveSuccessfully));
      close();
      return;
  }
}

void PositionFluxDialog::done(int result) {
  FormClose();
  QDialog::done(result);
}

void PositionFluxDialog::FormClose() { TestBusy.store(0); }

}  // namespace kqb::ui
