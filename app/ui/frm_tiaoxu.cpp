#include "app/ui/frm_tiaoxu.h"

namespace kqb::ui {

Tfrmtiaoxu::Tfrmtiaoxu(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmtiaoxu"));
  setWindowTitle(QStringLiteral("点亮排序"));
}

}  // namespace kqb::ui
