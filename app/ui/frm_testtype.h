// Window Tfrmtesttype; created at start and kept for the whole process.
#pragma once
#include <QDialog>

namespace kqb::ui {

class Tfrmtesttype : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrmtesttype(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
