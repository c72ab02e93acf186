#include "app/ui/calibration/optical_power_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/engine/calibration_jobs.h"
#include "app/ui/common/language_text.h"

namespace kqb::ui {

namespace {
QLineEdit* UnitBox(const QString& unit, QWidget* parent) {
  auto* e = new QLineEdit(unit, parent);
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::NoFocus);
  e->setMaximumWidth(40);
  return e;
}
}  // namespace

OpticalPowerDialog::OpticalPowerDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmggl"));
  setWindowTitle(QStringLiteral("光功率定标"));
  auto* grid = new QGridLayout(this);
  Label1 = new QLabel(QStringLiteral("光功率定标："), this);
  Edit1 = new QLineEdit(QStringLiteral("50"), this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit2 = UnitBox(QStringLiteral("mw"), this);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Label2 = new QLabel(QStringLiteral("积分时间："), this);
  Edit3 = new QLineEdit(this);
  Edit3->setObjectName(QStringLiteral("Edit3"));
  Edit4 = UnitBox(QStringLiteral("ms"), this);
  Edit4->setObjectName(QStringLiteral("Edit4"));
  RzButton1 = new QPushButton(QStringLiteral("定标确认"), this);
  RzButton1->setObjectName(QStringLiteral("RzButton1"));
  RzButton2 = new QPushButton(QStringLiteral("退出"), this);
  RzButton2->setObjectName(QStringLiteral("RzButton2"));
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(Edit1, 0, 1);
  grid->addWidget(Edit2, 0, 2);
  grid->addWidget(Label2, 1, 0);
  grid->addWidget(Edit3, 1, 1);
  grid->addWidget(Edit4, 1, 2);
  grid->addWidget(RzButton1, 2, 0);
  grid->addWidget(RzButton2, 2, 1);
  grid->setSizeConstraint(QLayout::SetFixedSize);  // the window cannot be resized
  connect(RzButton1, &QPushButton::clicked, this, &OpticalPowerDialog::RzButton1Click);
  connect(RzButton2, &QPushButton::clicked, this, &OpticalPowerDialog::RzButton2Click);
}

void OpticalPowerDialog::Retranslate(const TLanguageSet& t) {
  setWindowTitle(Caption(t, t.TextOpticalPowerCalibration, "光功率定标"));
  Label1->setText(Caption(t, t.TextPMw, "光功率定标："));
  Label2->setText(Caption(t, t.TextIntegrationTimeMs, "积分时间："));
  RzButton1->setText(Caption(t, t.TextConfirm, "定标确认"));
  RzButton2->setText(Caption(t, t.TextExit, "退出"));
}

void OpticalPowerDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void OpticalPowerDialog::FormShow() { Edit3->setText(MainIntegrationTime()); }

void OpticalPowerDialog::RzButton1Click() {
  // The factor uses the record's integration time (the one of the last spectrum), not the box.
  switch (CalibrateOpticalPower(Cfg(), Edit1->text().toStdString())) {
    case FactorResult::Written:
      Info(this, LangText(Texts(), &TLanguageSet::TextCalibrationFinished));
      close();
      return;
    case FactorResult::Ignored:
      return;  // not a number, or no spectrum or time to divide by: nothing written, the dialog stays
    case FactorResult::WriteFailed:
      Error(this, QStringLiteral("\"KQB7100.ini\" cannot be written; [dian] powerrate is unchanged"));
      return;
  }
}

void OpticalPowerDialog::RzButton2Click() { close(); }

}  // namespace kqb::ui
