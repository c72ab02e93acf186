// Window Tfrmabout; created at start and kept for the whole process.
#pragma once
#include <QDialog>

namespace kqb::ui {

class Tfrmabout : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrmabout(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
