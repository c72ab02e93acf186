#include "app/ui/frm_guangdb.h"

namespace kqb::ui {

Tfrmguangdb::Tfrmguangdb(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmguangdb"));
  setWindowTitle(QStringLiteral("光通量/光强定标"));
}

}  // namespace kqb::ui
