#include "app/ui/frm_fenxuan.h"

namespace kqb::ui {

Tfrmfenxuan::Tfrmfenxuan(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmfenxuan"));
  setWindowTitle(QStringLiteral("分选参数设置"));
}

}  // namespace kqb::ui
