#include "app/ui/sorting/exchange_format_dialog.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/engine/config.h"
#include "app/engine/language.h"

namespace kqb::ui {

ExchangeFormatDialog::ExchangeFormatDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form5"));
  setWindowTitle(QStringLiteral("Form5"));
  setFixedSize(310, 185);
  RadioButton1 = new QRadioButton(QStringLiteral("zst"), this);
  RadioButton2 = new QRadioButton(QStringLiteral("Excel"), this);
  RadioButton1->setChecked(true);
  Button1 = new QPushButton(QStringLiteral("确定"), this);
  Button2 = new QPushButton(QStringLiteral("取消"), this);
  auto* radios = new QHBoxLayout;
  radios->addWidget(RadioButton1);
  radios->addWidget(RadioButton2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  auto* v = new QVBoxLayout(this);
  v->addStretch();
  v->addLayout(radios);
  v->addStretch();
  v->addLayout(buttons);
  connect(Button1, &QPushButton::clicked, this, &ExchangeFormatDialog::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &ExchangeFormatDialog::Button2Click);

  writeGeshi = [](const TConfigPara& cfg) { return WriteConfigKeys(cfg, {{"Dian", "geshi"}}); };
  warn = [this](const QString& caption, const QString& text) { QMessageBox::warning(this, caption, text); };
}

void ExchangeFormatDialog::Attach(TConfigPara* cfg, const TLanguageSet* lang) {
  cfg_ = cfg;
  lang_ = lang;
}

int ExchangeFormatDialog::Format() const {
  const TConfigPara& c = cfg_ ? *cfg_ : ConfigPara;
  return c.geshi == 2 ? 2 : 1;
}

void ExchangeFormatDialog::FormShow() {
  if (lang_ && !lang_->TextConfirm.empty()) {
    Button1->setText(QString::fromStdString(lang_->TextConfirm));
    Button2->setText(QString::fromStdString(lang_->TextCancel));
  }
  (Format() == 2 ? RadioButton2 : RadioButton1)->setChecked(true);
}

int ExchangeFormatDialog::Execute() {
  exec();
  return Format();
}

void ExchangeFormatDialog::showEvent(QShowEvent* e) {
  if (!e->spontaneous()) FormShow();
  QDialog::showEvent(e);
}

void ExchangeFormatDialog::Button1Click() {
  TConfigPara& c = cfg_ ? *cfg_ : ConfigPara;
  const int chosen = RadioButton2->isChecked() ? 2 : 1;
  // The format in force confirmed again changes nothing (a file without the key keeps lacking it).
  const bool changed = chosen != (c.geshi == 2 ? 2 : 1);
  if (changed) c.geshi = chosen;
  if (changed && writeGeshi && !writeGeshi(c) && warn) {
    const bool en = lang_ && HoldsEnglishTexts(*lang_);
    warn(QString::fromStdString(lang_ ? lang_->TextTip : std::string("提示")),
         en ? QStringLiteral("Error: the settings file could not be written")
            : QStringLiteral("Error：设置文件无法写入"));
  }
  accept();
}

void ExchangeFormatDialog::Button2Click() { reject(); }

}  // namespace kqb::ui
