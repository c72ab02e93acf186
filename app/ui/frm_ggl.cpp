#include "app/ui/frm_ggl.h"

namespace kqb::ui {

Tfrmggl::Tfrmggl(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmggl"));
  setWindowTitle(QStringLiteral("光功率定标"));
}

}  // namespace kqb::ui
