#include "app/ui/form3.h"

namespace kqb::ui {

TForm3::TForm3(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form3"));
  setWindowTitle(QStringLiteral("设置积分时间"));
}

}  // namespace kqb::ui
