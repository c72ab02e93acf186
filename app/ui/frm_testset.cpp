#include "app/ui/frm_testset.h"

namespace kqb::ui {

Ttestset::Ttestset(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("testset"));
  setWindowTitle(QStringLiteral("测试设置"));
}

}  // namespace kqb::ui
