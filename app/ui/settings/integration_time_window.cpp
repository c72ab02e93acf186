#include "app/ui/settings/integration_time_window.h"

namespace kqb::ui {

IntegrationTimeWindow::IntegrationTimeWindow(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Form3"));
  setWindowTitle(QStringLiteral("设置积分时间"));
}

}  // namespace kqb::ui
