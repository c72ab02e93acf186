// Window Tfrmggl; created at start and kept for the whole process.
#pragma once
#include <QDialog>

namespace kqb::ui {

class Tfrmggl : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrmggl(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
