#include "app/ui/form2.h"

namespace kqb::ui {

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("测试条件设置"));
}

}  // namespace kqb::ui
