#include "app/ui/frm_about.h"

namespace kqb::ui {

Tfrmabout::Tfrmabout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmabout"));
  setWindowTitle(QStringLiteral("关于"));
  resize(488, 395);
}

}  // namespace kqb::ui
