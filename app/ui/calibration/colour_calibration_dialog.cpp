#include "app/ui/calibration/colour_calibration_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/engine/measurement_job.h"
#include "app/ui/common/language_text.h"
#include "platform/numbers.h"

namespace kqb::ui {

ColourCalibrationDialog::ColourCalibrationDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmguangpu"));
  setWindowTitle(QStringLiteral("光谱仪颜色校准"));
  auto* top = new QVBoxLayout(this);
  GroupBox1 = new QGroupBox(QStringLiteral("标准灯标准值"), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  auto* grid = new QGridLayout(GroupBox1);
  Label1 = new QLabel(QStringLiteral("X："), GroupBox1);
  Edit5 = new QLineEdit(GroupBox1);
  Edit5->setObjectName(QStringLiteral("Edit5"));
  Label2 = new QLabel(QStringLiteral("Y："), GroupBox1);
  Edit6 = new QLineEdit(GroupBox1);
  Edit6->setObjectName(QStringLiteral("Edit6"));
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(Edit5, 0, 1);
  grid->addWidget(Label2, 1, 0);
  grid->addWidget(Edit6, 1, 1);
  top->addWidget(GroupBox1);
  Button6 = new QPushButton(QStringLiteral("校准"), this);
  Button6->setObjectName(QStringLiteral("Button6"));
  top->addWidget(Button6);
  stinfo = new QLabel(QStringLiteral("测试空闲！"), this);
  stinfo->setObjectName(QStringLiteral("stinfo"));
  top->addWidget(stinfo);
  top->setSizeConstraint(QLayout::SetFixedSize);  // the window cannot be resized
  connect(Button6, &QPushButton::clicked, this, &ColourCalibrationDialog::Button6Click);
}

void ColourCalibrationDialog::Retranslate(const TLanguageSet& t) {
  // The idle status the form shows before any job: the table's idle text in English.
  static const QString englishIdle = [] {
    TLanguageSet english;
    english.LoadEnglishTexts();
    return QString::fromStdString(english.TextTestIdle);
  }();
  if (stinfo->text() == QStringLiteral("测试空闲！") || stinfo->text() == englishIdle)
    stinfo->setText(HoldsEnglishTexts(t) ? englishIdle : QStringLiteral("测试空闲！"));
  setWindowTitle(Caption(t, t.TextSpectrumCalibration, "光谱仪颜色校准"));
  GroupBox1->setTitle(Caption(t, t.TextReferenceStandard, "标准灯标准值"));
  Button6->setText(Caption(t, t.TextCalibrate, "校准"));
}

void ColourCalibrationDialog::Button6Click() {
  const std::string xs(Trim(Edit5->text().toStdString())), ys(Trim(Edit6->text().toStdString()));
  if (xs.empty() || ys.empty()) {
    Tip(this, LangText(Texts(), &TLanguageSet::TextStdXYEmpty));
    return;
  }
  const std::optional<double> x = ParseFloat(xs), y = ParseFloat(ys);
  if (!x || !y) {
    Error(this, QStringLiteral("'%1' is not a valid floating point value").arg(QString::fromStdString(!x ? xs : ys)));
    return;
  }
  Cfg().StdX = *x;
  Cfg().StdY = *y;
  const QString testing = LangText(Texts(), &TLanguageSet::TextTesting);
  if (JobIsRunning()) {
    stinfo->setText(testing);
    return;
  }
  TestBusy.store(1);
  if (!Start(11)) {
    TestBusy.store(0);  // no job runs to clear it: start frames are taken again
    stinfo->setText(testing);
  }
}

void ColourCalibrationDialog::done(int result) {
  FormClose();
  QDialog::done(result);
}

void ColourCalibrationDialog::FormClose() { TestBusy.store(0); }

}  // namespace kqb::ui
