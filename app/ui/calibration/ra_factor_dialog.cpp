#include "app/ui/calibration/ra_factor_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/engine/calibration_jobs.h"

namespace kqb::ui {

RaFactorDialog::RaFactorDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("显指校准"));
  auto* grid = new QGridLayout(this);
  Label1 = new QLabel(QStringLiteral("标准值："), this);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Label2 = new QLabel(QStringLiteral("实测值："), this);
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Button1 = new QPushButton(QStringLiteral("校准"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("取消"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(Edit1, 0, 1);
  grid->addWidget(Label2, 1, 0);
  grid->addWidget(Edit2, 1, 1);
  grid->addWidget(Button1, 2, 0);
  grid->addWidget(Button2, 2, 1);
  grid->setSizeConstraint(QLayout::SetFixedSize);  // the window cannot be resized
  connect(Button1, &QPushButton::clicked, this, &RaFactorDialog::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &RaFactorDialog::Button2Click);
}

void RaFactorDialog::Retranslate(const TLanguageSet& t) {
  setWindowTitle(Caption(t, t.TextRaCalibration, "显指校准"));
  Label1->setText(Caption(t, t.TextReferenceStandard, "标准值").append(QStringLiteral("：")));
  Label2->setText(Caption(t, t.TextMeasuredValue, "实测值").append(QStringLiteral("：")));
  Button1->setText(Caption(t, t.TextCalibrate, "校准"));
  Button2->setText(Caption(t, t.TextCancel, "取消"));
}

void RaFactorDialog::Button1Click() {
  if (Edit1->text().isEmpty() || Edit2->text().isEmpty()) return;
  // Two numbers and a measured value above 0 give a factor; anything else changes nothing.
  if (CalibrateRaFactor(Cfg(), Edit1->text().toStdString(), Edit2->text().toStdString()) == FactorResult::WriteFailed)
    Error(this, QStringLiteral("\"KQB7100.ini\" cannot be written; [Dian] rak is unchanged"));
}

void RaFactorDialog::Button2Click() { close(); }

}  // namespace kqb::ui
