#include "app/ui/frm_main.h"

namespace kqb::ui {

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("KQB7100"));
  resize(1115, 731);
}

}  // namespace kqb::ui
