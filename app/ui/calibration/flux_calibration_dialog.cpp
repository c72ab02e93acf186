#include "app/ui/calibration/flux_calibration_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "app/engine/calibration_jobs.h"
#include "app/engine/measurement_job.h"
#include "app/ui/common/language_text.h"
#include "platform/numbers.h"

namespace kqb::ui {

FluxCalibrationDialog::FluxCalibrationDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmguangdb"));
  setWindowTitle(QStringLiteral("光通量/光强定标"));
  auto* top = new QVBoxLayout(this);
  GroupBox1 = new QGroupBox(QStringLiteral("光谱法定标光通量"), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  auto* grid = new QGridLayout(GroupBox1);
  Label1 = new QLabel(QStringLiteral("标准值(lm)"), GroupBox1);
  Edit4 = new QLineEdit(QStringLiteral("50"), GroupBox1);
  Edit4->setObjectName(QStringLiteral("Edit4"));
  Label2 = new QLabel(QStringLiteral("积分时间(ms)"), GroupBox1);
  Edit5 = new QLineEdit(QStringLiteral("10"), GroupBox1);
  Edit5->setObjectName(QStringLiteral("Edit5"));
  Edit5->setEnabled(false);
  // Digits only (backspace still edits).
  auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
  Edit4->setValidator(digits);
  Edit5->setValidator(digits);
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(Edit4, 0, 1);
  grid->addWidget(Label2, 1, 0);
  grid->addWidget(Edit5, 1, 1);
  top->addWidget(GroupBox1);
  BitBtn1 = new QPushButton(QStringLiteral("光通量定标"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setDefault(true);
  top->addWidget(BitBtn1);
  top->setSizeConstraint(QLayout::SetFixedSize);  // the window cannot be resized
  connect(BitBtn1, &QPushButton::clicked, this, &FluxCalibrationDialog::BitBtn1Click);
}

void FluxCalibrationDialog::Retranslate(const TLanguageSet& t) {
  setWindowTitle(Caption(t, t.TextLumenCalibration, "光通量/光强定标"));
  GroupBox1->setTitle(Caption(t, t.TextLumenCalibrationBySpectrometer, "光谱法定标光通量"));
  Label1->setText(Caption(t, t.TextReferenceStandard, "标准值") + QStringLiteral("(lm)"));
  Label2->setText(Caption(t, t.TextIntegrationTimeMs, "积分时间(ms)"));
  BitBtn1->setText(Caption(t, t.TextLumenCalibration, "光通量定标"));
}

void FluxCalibrationDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void FluxCalibrationDialog::FormShow() { Edit5->setText(MainIntegrationTime()); }

void FluxCalibrationDialog::BitBtn1Click() {
  if (Edit4->text().isEmpty()) Edit4->setText(QStringLiteral("0"));
  if (Edit5->text().isEmpty()) Edit5->setText(QStringLiteral("10"));
  Status(QString());
  if (JobIsRunning()) {
    Status(LangText(Texts(), &TLanguageSet::TextTesting));
    return;
  }
  const QString main = MainIntegrationTime();
  const std::optional<double> time = ParseFloat(Trim(main.toStdString()));
  const std::optional<double> standard = ParseFloat(Trim(Edit4->text().toStdString()));
  const std::optional<double> t = ParseFloat(Trim(Edit5->text().toStdString()));
  const QString* bad = !time ? &main : nullptr;
  QString e4 = Edit4->text(), e5 = Edit5->text();
  if (!bad && !standard) bad = &e4;
  if (!bad && !t) bad = &e5;
  if (bad) {
    Error(this, QStringLiteral("'%1' is not a valid floating point value").arg(*bad));
    return;
  }
  TestBusy.store(1);
  Cfg().jifentime = static_cast<int>(RoundHalfEven(*time));
  FluxCalibrationInput = {static_cast<float>(*standard), static_cast<int>(RoundHalfEven(*t))};
  if (!Start(10)) {
    TestBusy.store(0);  // no job runs to clear it: start frames are taken again
    Status(LangText(Texts(), &TLanguageSet::TextTesting));
  }
}

void FluxCalibrationDialog::done(int result) {
  FormClose();
  QDialog::done(result);
}

void FluxCalibrationDialog::FormClose() { TestBusy.store(0); }

}  // namespace kqb::ui
