#include "app/ui/frm_guangpu.h"

namespace kqb::ui {

Tfrmguangpu::Tfrmguangpu(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmguangpu"));
  setWindowTitle(QStringLiteral("光谱仪颜色校准"));
}

}  // namespace kqb::ui
