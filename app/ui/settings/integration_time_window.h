// Window IntegrationTimeWindow, "设置积分时间": a window without controls, created at start with the others. Nothing
// shows it: the commands that would are bound to the main window's integration-time box, which is disabled.
#pragma once
#include <QDialog>

namespace kqb::ui {

class IntegrationTimeWindow : public QDialog {
  Q_OBJECT
 public:
  explicit IntegrationTimeWindow(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
