#include "app/ui/frm_testtype.h"

namespace kqb::ui {

Tfrmtesttype::Tfrmtesttype(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmtesttype"));
  setWindowTitle(QStringLiteral("保存测试类型"));
}

}  // namespace kqb::ui
