#include "app/ui/frm_screen1.h"

namespace kqb::ui {

Tscreen1::Tscreen1(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("screen1"));
  setWindowFlag(Qt::Window);
  setWindowTitle(QStringLiteral("KQB7100"));
  resize(1280, 748);
}

}  // namespace kqb::ui
