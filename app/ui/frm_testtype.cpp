#include "app/ui/frm_testtype.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kqb::ui {

Tfrmtesttype::Tfrmtesttype(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmtesttype"));
  setWindowTitle(QStringLiteral("保存测试类型"));
  setModal(true);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("测试类型："), this));
  edit1_ = new QLineEdit(this);
  edit1_->setObjectName(QStringLiteral("Edit1"));
  edit1_->setMaxLength(64);
  row->addWidget(edit1_);
  auto* save = new QPushButton(QStringLiteral("保存"), this);
  save->setObjectName(QStringLiteral("Button1"));
  save->setDefault(true);
  auto* top = new QVBoxLayout(this);
  top->addLayout(row);
  top->addWidget(save, 0, Qt::AlignRight);
  connect(save, &QPushButton::clicked, this, &QDialog::accept);
}

QString Tfrmtesttype::Name() const { return edit1_->text().trimmed(); }

bool Tfrmtesttype::AskName(QString& name) {
  edit1_->clear();
  if (exec() != QDialog::Accepted) return false;
  name = Name();
  return true;
}

}  // namespace kqb::ui
