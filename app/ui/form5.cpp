#include "app/ui/form5.h"

namespace kqb::ui {

TForm5::TForm5(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form5"));
  setWindowTitle(QStringLiteral("Form5"));
  resize(310, 185);
}

}  // namespace kqb::ui
