#include "app/ui/frm_listview.h"

namespace kqb::ui {

Tfrm_listview::Tfrm_listview(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("frm_listview"));
  setWindowFlag(Qt::Window);
  setWindowTitle(QStringLiteral("KQB-7100补粉/分光模拟图"));
  resize(1280, 748);
}

}  // namespace kqb::ui
