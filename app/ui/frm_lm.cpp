#include "app/ui/frm_lm.h"

namespace kqb::ui {

Tfrm_lm::Tfrm_lm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frm_lm"));
  setWindowTitle(QStringLiteral("光通量整排校准"));
}

}  // namespace kqb::ui
