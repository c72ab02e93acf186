#include "app/ui/frm_csedit.h"

namespace kqb::ui {

Tfrmcsedit::Tfrmcsedit(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmcsedit"));
  setWindowTitle(QStringLiteral("分选参数编辑"));
}

}  // namespace kqb::ui
