#include "app/ui/frm_fenji.h"

namespace kqb::ui {

Tfrmfenji::Tfrmfenji(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmfenji"));
  setWindowTitle(QStringLiteral("自动分级"));
}

}  // namespace kqb::ui
