// Window Tfrmcsedit; created at start and kept for the whole process.
#pragma once
#include <QDialog>

namespace kqb::ui {

class Tfrmcsedit : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrmcsedit(QWidget* parent = nullptr);
};

}  // namespace kqb::ui
