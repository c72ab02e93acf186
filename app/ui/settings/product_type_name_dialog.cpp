#include "app/ui/settings/product_type_name_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/engine/language.h"

namespace kqb::ui {

TestTypeNameDialog::TestTypeNameDialog(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmtesttype"));
  setWindowTitle(QStringLiteral("保存测试类型"));
  setModal(true);
  auto* row = new QHBoxLayout;
  label_ = new QLabel(QStringLiteral("测试类型："), this);
  row->addWidget(label_);
  edit1_ = new QLineEdit(this);
  edit1_->setObjectName(QStringLiteral("Edit1"));
  edit1_->setMaxLength(64);
  row->addWidget(edit1_);
  auto* save = save_ = new QPushButton(QStringLiteral("保存"), this);
  save->setObjectName(QStringLiteral("Button1"));
  save->setDefault(true);
  auto* top = new QVBoxLayout(this);
  top->addLayout(row);
  top->addWidget(save, 0, Qt::AlignRight);
  connect(save, &QPushButton::clicked, this, &QDialog::accept);
}

void TestTypeNameDialog::Retranslate(const TLanguageSet& t, bool english) {
  if (!t.TextSaveTestType.empty()) setWindowTitle(QString::fromStdString(t.TextSaveTestType));
  // The slot holds the word without the colon of the form's label.
  if (!t.TextTestType.empty()) label_->setText(QString::fromStdString(t.TextTestType) + QStringLiteral("："));
  save_->setText(english ? QStringLiteral("Save") : QStringLiteral("保存"));
}

QString TestTypeNameDialog::Name() const { return edit1_->text().trimmed(); }

bool TestTypeNameDialog::AskName(QString& name) {
  edit1_->clear();
  if (exec() != QDialog::Accepted) return false;
  name = Name();
  return true;
}

}  // namespace kqb::ui
