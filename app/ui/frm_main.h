// Window TfrmMain; created at start and kept for the whole process.
#pragma once
#include <QMainWindow>

namespace kqb::ui {

class TfrmMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfrmMain(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
