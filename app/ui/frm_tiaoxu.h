// Window Tfrmtiaoxu; created at start and kept for the whole process.
#pragma once
#include <QDialog>

namespace kqb::ui {

class Tfrmtiaoxu : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrmtiaoxu(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
