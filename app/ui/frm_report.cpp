#include "app/ui/frm_report.h"

namespace kqb::ui {

Tfrmreport::Tfrmreport(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("frmreport"));
}

}  // namespace kqb::ui
