#include "app/ui/frm_daba.h"

namespace kqb::ui {

Tfrmdaba::Tfrmdaba(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmdaba"));
  setWindowTitle(QStringLiteral("打靶分选设置"));
}

}  // namespace kqb::ui
