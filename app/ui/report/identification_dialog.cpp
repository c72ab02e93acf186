#include "app/ui/report/identification_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/engine/identification.h"
#include "platform/codec.h"

namespace kqb::ui {

namespace {

std::string TBiaoShi::*const kFields[7] = {&TBiaoShi::xinghao, &TBiaoShi::changshang, &TBiaoShi::wendu,
                                           &TBiaoShi::shidu,   &TBiaoShi::renyuan,    &TBiaoShi::shijian,
                                           &TBiaoShi::jigou};

QString Tx(const std::string& text, const char* fallback) {
  return text.empty() ? QString::fromUtf8(fallback) : QString::fromStdString(text);
}

}  // namespace

IdentificationDialog::IdentificationDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmbiaoshi"));
  setWindowTitle(QStringLiteral("产品标识"));
  setFixedSize(468, 435);
  setModal(true);

  auto* top = new QVBoxLayout(this);
  title_ = new QLabel(QStringLiteral("产品标识"), this);
  title_->setObjectName(QStringLiteral("Label1"));
  QFont tf = title_->font();
  tf.setPointSize(tf.pointSize() + 4);
  tf.setBold(true);
  title_->setFont(tf);
  title_->setAlignment(Qt::AlignCenter);
  top->addWidget(title_);

  auto* grid = new QGridLayout;
  const char* captions[8] = {"产品型号：", "制造厂商：", "环境温度：", "环境湿度：",
                             "测 试 员：", "测试时间：", "测试机构：", "备注："};
  for (int i = 0; i < 8; ++i) {
    labels_[i] = new QLabel(QString::fromUtf8(captions[i]), this);
    labels_[i]->setObjectName(QStringLiteral("Label%1").arg(i + 2));
    grid->addWidget(labels_[i], i, 0, i == 7 ? Qt::AlignTop | Qt::AlignRight : Qt::AlignRight);
  }
  for (int i = 0; i < 7; ++i) {
    edits_[i] = new QLineEdit(this);
    edits_[i]->setObjectName(QStringLiteral("Edit%1").arg(i + 1));
    grid->addWidget(edits_[i], i, 1);
  }
  tempUnit_ = new QLabel(QStringLiteral("℃"), this);
  tempUnit_->setObjectName(QStringLiteral("Label10"));
  humUnit_ = new QLabel(QStringLiteral("％"), this);
  humUnit_->setObjectName(QStringLiteral("Label11"));
  grid->addWidget(tempUnit_, 2, 2);
  grid->addWidget(humUnit_, 3, 2);
  note_ = new QPlainTextEdit(this);
  note_->setObjectName(QStringLiteral("Memo1"));
  grid->addWidget(note_, 7, 1, 1, 2);
  grid->setRowStretch(7, 1);
  top->addLayout(grid, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ok_ = new QPushButton(QStringLiteral("确定(&O)"), this);
  ok_->setObjectName(QStringLiteral("Button1"));
  close_ = new QPushButton(QStringLiteral("关闭(&C)"), this);
  close_->setObjectName(QStringLiteral("Button2"));
  buttons->addWidget(ok_);
  buttons->addWidget(close_);
  buttons->addStretch(1);
  top->addLayout(buttons);
  connect(ok_, &QPushButton::clicked, this, &IdentificationDialog::Button1Click);
  connect(close_, &QPushButton::clicked, this, &IdentificationDialog::Button2Click);

  warn_ = [this](const QString& caption, const QString& text) { QMessageBox::warning(this, caption, text); };
}

void IdentificationDialog::Bind(TBiaoShi* record, std::filesystem::path ini) {
  record_ = record;
  ini_ = std::move(ini);
}

TBiaoShi& IdentificationDialog::Record() const { return record_ ? *record_ : BiaoShi; }

void IdentificationDialog::Retranslate(const TLanguageSet& t) {
  const bool english = HoldsEnglishTexts(t);
  setWindowTitle(english ? Tx(t.TextIdentification, "Identification") : QStringLiteral("产品标识"));
  title_->setText(windowTitle());
  const std::string* texts[8] = {&t.TextProductModel, &t.TextManufacturer, &t.TextTemperature,  &t.TextHumidity,
                                 &t.TextTester,       &t.TextTestTime,     &t.TextOrganization, &t.TextRemark};
  const char* fallback[8] = {"产品型号：", "制造厂商：", "环境温度：", "环境湿度：",
                             "测 试 员：", "测试时间：", "测试机构：", "备注："};
  for (int i = 0; i < 8; ++i) labels_[i]->setText(Tx(*texts[i], fallback[i]));
  ok_->setText(english ? QStringLiteral("OK(&O)") : QStringLiteral("确定(&O)"));
  close_->setText(english ? QStringLiteral("Close(&C)") : QStringLiteral("关闭(&C)"));
}

void IdentificationDialog::FormShow() {
  const TBiaoShi& r = Record();
  for (int i = 0; i < 7; ++i) edits_[i]->setText(QString::fromStdString(r.*kFields[i]));
  note_->setPlainText(QString::fromStdString(r.beizhu));
  tempUnit_->setText(QStringLiteral("℃"));
}

void IdentificationDialog::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

void IdentificationDialog::Button1Click() {
  TBiaoShi& r = Record();
  TBiaoShi typed = r;
  for (int i = 0; i < 7; ++i) typed.*kFields[i] = edits_[i]->text().toStdString();
  typed.beizhu = note_->toPlainText().toStdString();
  // The file holds GBK: a text with a character it cannot hold is refused, naming the box, before anything is
  // stored (it would be saved with "?" in its place). A text left as it was shown is not looked at.
  const bool englishTexts = HoldsEnglishTexts(LanguageSet);
  for (int i = 0; i < 8; ++i) {
    std::string TBiaoShi::*field = i < 7 ? kFields[i] : &TBiaoShi::beizhu;
    if (typed.*field == r.*field) continue;
    const std::string bad = FirstCharacterOutsideGbk(typed.*field);
    if (bad.empty()) continue;
    QString box = labels_[i]->text().trimmed();
    while (box.endsWith(QStringLiteral("：")) || box.endsWith(QLatin1Char(':'))) box.chop(1);
    warn_(englishTexts ? QStringLiteral("tip") : QStringLiteral("提示"),
          englishTexts
              ? QStringLiteral("%1: the character \"%2\" cannot be stored; nothing was saved.")
                    .arg(box.trimmed(), QString::fromStdString(bad))
              : QStringLiteral("%1：字符“%2”无法保存，标识未保存！").arg(box.trimmed(), QString::fromStdString(bad)));
    return;
  }
  const TBiaoShi before = r;
  r = typed;
  const std::filesystem::path ini = ini_.empty() ? IdentificationIniPath() : ini_;
  if (!SaveIdentification(ini, r, before)) {
    // Kept in the record for the next report; the dialog stays open so the operator sees it was not stored.
    const bool english = HoldsEnglishTexts(LanguageSet);
    warn_(english ? QStringLiteral("tip") : QStringLiteral("提示"),
          (english ? QStringLiteral("The identification could not be saved in ")
                   : QStringLiteral("产品标识未能保存到 ")) +
              QString::fromStdString(ini.string()));
    return;
  }
  accept();
}

void IdentificationDialog::Button2Click() { reject(); }

}  // namespace kqb::ui
