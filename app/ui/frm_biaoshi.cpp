#include "app/ui/frm_biaoshi.h"

namespace kqb::ui {

Tfrmbiaoshi::Tfrmbiaoshi(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmbiaoshi"));
  setWindowTitle(QStringLiteral("产品标识"));
  resize(468, 435);
}

}  // namespace kqb::ui
