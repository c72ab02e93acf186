#include "app/ui/form1.h"

namespace kqb::ui {

TForm1::TForm1(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("显指校准"));
}

}  // namespace kqb::ui
